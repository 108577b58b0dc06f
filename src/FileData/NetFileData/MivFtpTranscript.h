#pragma once

#include "platform/Color.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>

class MivFtpFileData;

// Posted for every line of an FTP conversation, on the thread that runs
// libcurl, without an object; the line is in the user information under
// ksFtpTranscriptLineKey as a MivFtpTranscriptLine.
inline constexpr const char* ksFTPDebugEventNotification = "ksFTPDebugEventNotification";
inline constexpr const char* ksFtpTranscriptLineKey = "attrstr";

// One coloured line of the transfer log: "[host] prefix text", the text with
// its own line end.
struct MivFtpTranscriptLine
{
    QString text;
    plat::SystemColor color = plat::SystemColor::ControlText;
};

Q_DECLARE_METATYPE(MivFtpTranscriptLine)

// The line an event becomes, or nothing for data and TLS events, which are
// never logged. A command that sends the password shows as "PASS *****".
std::optional<MivFtpTranscriptLine> ftpTranscriptLine(const QString& host, curl_infotype type, const QByteArray& bytes,
                                                      quint64 encoding, const QString& password);

// libcurl's debug callback of every request; the item (or null) is the debug
// data. Keeps the server's refusals for the request's error
// (MivFtpServerReply), posts one line per logged event while the item's log
// is on, and answers 0.
int TranscriptCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* item);
