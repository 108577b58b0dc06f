#pragma once

#include "app/connection/MivConnectionViewController.h"
#include "support/WaitUntil.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <gtest/gtest.h>

namespace connectiontest {

// A control of a pane or dialog by its name; fails the test when missing.
template <class Control = QLineEdit>
Control* control(QWidget* view, const char* name)
{
    auto* found = view->findChild<Control*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

// Waits until the pane's keyring and disk look-ups have answered.
inline bool settled(const MivConnectionViewController& pane)
{
    return mivtest::waitUntil([&] { return pane.pendingLookups() == 0; });
}

// "key=value" lines of a map, sorted, numbers of any kind alike.
inline QStringList entries(const QVariantMap& map)
{
    QStringList lines;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        lines << it.key() + QLatin1Char('=') + it.value().toString();
    lines.sort();
    return lines;
}

} // namespace connectiontest
