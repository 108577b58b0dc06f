#pragma once

#include "FileData/NetFileData/MivFtpTranscript.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "support/ScopedLogState.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace mivtest {

// Every transcript line and every log line written while it lives.
class FtpRecorder
{
public:
    FtpRecorder()
    {
        m_token = plat::NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(ksFTPDebugEventNotification), nullptr, [this](const plat::Notification& notification) {
                const auto line = notification.userInfo.value(QString::fromLatin1(ksFtpTranscriptLineKey)).value<MivFtpTranscriptLine>();
                std::lock_guard guard(m_mutex);
                m_transcript << line.text;
            });
        const plat::LogLineFormatter previous = plat::logLineFormatter();
        plat::setLogLineFormatter([log = m_log, previous](const plat::LogMessage& message) {
            {
                std::lock_guard guard(log->mutex);
                log->lines << message.text;
            }
            return previous ? previous(message) : message.text;
        });
    }
    ~FtpRecorder() { m_token.reset(); }

    QStringList transcript() const
    {
        std::lock_guard guard(m_mutex);
        return m_transcript;
    }
    QStringList log() const
    {
        std::lock_guard guard(m_log->mutex);
        return m_log->lines;
    }
    QStringList commands() const
    {
        QStringList result;
        for (const QString& line : transcript()) {
            const qsizetype at = line.indexOf(QLatin1String("=> Command:  "));
            if (at >= 0)
                result << line.mid(at + 13).trimmed();
        }
        return result;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_transcript;
    // Held by the layout, not by the recorder: a worker that took the layout
    // just before the old one was put back may write a line after the
    // recorder has gone.
    struct Log
    {
        std::mutex mutex;
        QStringList lines;
    };
    const std::shared_ptr<Log> m_log = std::make_shared<Log>();
    plat::NotificationToken m_token;
    // Last: puts the log layout back before the members the layout uses go.
    mivtest::ScopedLogState m_logState;
};

} // namespace mivtest
