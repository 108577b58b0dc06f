#pragma once

#include "support/QtThreadFaults.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <string>

namespace mivtest {

// Collects the messages Qt writes while it lives (a library's warning
// that is no error still tells of a wrong call), then puts the earlier
// handler back; a thread fault still fails the test. GUI thread; one at a
// time.
class CapturedQtMessages
{
public:
    CapturedQtMessages() { m_previous = qInstallMessageHandler(&CapturedQtMessages::take); }
    ~CapturedQtMessages()
    {
        qInstallMessageHandler(m_previous);
        taken().clear();
    }
    CapturedQtMessages(const CapturedQtMessages&) = delete;
    CapturedQtMessages& operator=(const CapturedQtMessages&) = delete;
    // One message a line, readable in a failure.
    std::string text() const { return taken().join(QLatin1Char('\n')).toStdString(); }

private:
    static QStringList& taken()
    {
        static QStringList messages;
        return messages;
    }
    static void take(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        failOnQtThreadFault(message);
        taken().append(message);
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace mivtest
