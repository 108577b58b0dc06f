/*
 * Hooks a listener into googletest that asks Qt, as each test ends, for the active modal widget
 * and prints the test's full name with that window's class and title.
 */
#include "support/widgets/ModalLeftReport.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>

namespace mivtest {

namespace {

class ModalLeftListener final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        std::fprintf(stderr, "%s.%s left a modal window up: %s \"%s\"\n", test.test_suite_name(), test.name(),
                     modal->metaObject()->className(), qPrintable(modal->windowTitle()));
    }
};

} // namespace

// The listener list takes ownership of what is appended, so nothing here deletes the listener.
void reportModalWindowsLeftUp() { ::testing::UnitTest::GetInstance()->listeners().Append(new ModalLeftListener); }

} // namespace mivtest
