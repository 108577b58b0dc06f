#pragma once

#include "FileData/NetFileData/MivFtpTranscript.h"
#include "platform/NotificationBus.h"
#include "support/CapturedLog.h"

#include <QStringList>

#include <mutex>

namespace mivtest {

// Every transcript line and every log line written while it lives.
class FtpRecorder
{
public:
    FtpRecorder()
    {
        m_token = plat::NotificationBus::defaultBus().observe(
            QString::fromLatin1(ksFTPDebugEventNotification), nullptr, [this](const plat::Notification& notification) {
                const auto line = notification.userInfo.value(QString::fromLatin1(ksFtpTranscriptLineKey)).value<MivFtpTranscriptLine>();
                std::lock_guard guard(m_mutex);
                m_transcript << line.text;
            });
    }
    ~FtpRecorder() { m_token.reset(); }

    QStringList transcript() const
    {
        std::lock_guard guard(m_mutex);
        return m_transcript;
    }
    QStringList log() const { return m_log.texts(); }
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
    CapturedLog m_log;
    plat::NotificationToken m_token;
};

} // namespace mivtest
