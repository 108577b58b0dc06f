#include "support/QtThreadFaults.h"

#include <QtGlobal>

#include <gtest/gtest.h>

namespace mivtest {

namespace {

// Set once, before any thread starts.
QtMessageHandler g_qtHandler = nullptr;

void checkThenPrint(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    failOnQtThreadFault(message);
    g_qtHandler(type, context, message);
}

} // namespace

void failOnQtThreadFault(const QString& message)
{
    // QObject's own texts, the same for every class.
    static const QLatin1StringView faults[] = {
        QLatin1StringView("Cannot create children for a parent that is in a different thread"),
        QLatin1StringView("Cannot set parent, new parent is in a different thread"),
    };
    for (const QLatin1StringView fault : faults) {
        if (message.contains(fault)) {
            // gtest records a failure from any thread against the test running.
            ADD_FAILURE() << "Qt: " << message.toStdString();
            return;
        }
    }
}

void installQtThreadFaultCheck() { g_qtHandler = qInstallMessageHandler(checkThenPrint); }

} // namespace mivtest
