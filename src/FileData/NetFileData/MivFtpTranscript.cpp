/*
 * Turns libcurl's debug events into coloured log lines and posts them on the notification bus.
 * TranscriptCallback drops data and TLS events, feeds reply lines to MivFtpServerReply, and then,
 * if the item's log is on, has ftpTranscriptLine build the masked line to post. Decoding follows
 * the item's encoding, so the log and the kept refusal read a reply alike.
 */
#include "FileData/NetFileData/MivFtpTranscript.h"

#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/NetFileData/MivFtpServerReply.h"
#include "platform/NotificationBus.h"
#include "platform/TextEncoding.h"

namespace {

// Shorter passwords would mask ordinary words in every line; the command
// that carries the password is masked whatever its length.
constexpr qsizetype kShortestScrubbedPassword = 4;

} // namespace

std::optional<MivFtpTranscriptLine> ftpTranscriptLine(const QString& host, curl_infotype type, const QByteArray& bytes,
                                                      quint64 encoding, const QString& password)
{
    QString prefix;
    plat::SystemColor color = plat::SystemColor::ControlText;
    switch (type) {
    case CURLINFO_TEXT:
        prefix = QStringLiteral("== ");
        color = plat::SystemColor::ControlText;
        break;
    case CURLINFO_HEADER_IN:
        prefix = QStringLiteral("<= Response: ");
        color = plat::SystemColor::SystemGreen;
        break;
    case CURLINFO_HEADER_OUT:
        prefix = QStringLiteral("=> Command: ");
        color = plat::SystemColor::SystemBlue;
        break;
    default:
        return std::nullopt;
    }
    QString text = plat::TextEncoding::decode(bytes, encoding);
    // A null text means the bytes did not decode; fromUtf8 puts replacement characters for bad
    // bytes, so the line still shows.
    if (text.isNull())
        text = QString::fromUtf8(bytes);
    // The whole PASS line is replaced, hence the line end of its own; PASV does not match.
    // Elsewhere only the password goes: with "moon", "550 moon: not found" becomes "550 *****: not
    // found".
    if (text.startsWith(QLatin1String("PASS")))
        text = QStringLiteral("PASS *****\n");
    else if (password.size() >= kShortestScrubbedPassword)
        text.replace(password, QStringLiteral("*****"));
    // One arg call fills all three places in a single pass, so a "%1" inside the server's text is
    // not taken for a placeholder.
    return MivFtpTranscriptLine{QStringLiteral("[%1] %2 %3").arg(host, prefix, text), color};
}

int TranscriptCallback(CURL*, curl_infotype type, char* data, size_t size, void* item)
{
    auto* ftp = static_cast<MivFtpFileData*>(item);
    // Data events come for every chunk of a transfer and never show: leave
    // them before copying anything.
    if (!data || (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT))
        return 0;
    // Comes before the log check because a failed request needs the server's words even with the
    // log off. The data has no closing zero, so its size is passed along.
    if (type == CURLINFO_HEADER_IN)
        MivFtpServerReply::add(QByteArray(data, qsizetype(size)), ftp ? ftp->encoding() : plat::TextEncoding::kUTF8);
    if (!ftp || !ftp->logEnabled())
        return 0;
    const auto line = ftpTranscriptLine(ftp->host(), type, QByteArray(data, qsizetype(size)), ftp->encoding(), ftp->password());
    if (!line)
        return 0;
    QVariantMap info;
    info.insert(QString::fromLatin1(ksFtpTranscriptLineKey), QVariant::fromValue(*line));
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFTPDebugEventNotification), nullptr, info);
    return 0;
}
