/*
 * Builds the request arguments as single-line ASCII JSON, all through dump() except the fixed
 * "null" and the form body, which is percent-encoded. The functions keep no state. upload and
 * sessionFinish share commit(), so a file sent in one request and one sent in a session treat an
 * existing target alike.
 */
#include "app/dropbox/MivDropboxArguments.h"

#include <QUrl>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

std::string text(const QString& value) { return value.toStdString(); }

// The indent of -1 keeps everything on one line, which a header needs. Invalid UTF-8 is replaced
// where the default handler would throw.
QByteArray dump(const json& value)
{
    // ensure_ascii leaves DEL as it is; a header must not carry it.
    QByteArray bytes = QByteArray::fromStdString(value.dump(-1, ' ', true, json::error_handler_t::replace));
    // DEL can occur only inside a string, where the escape means the same character, so replacing
    // bytes in the finished text keeps the JSON valid.
    bytes.replace('\x7f', "\\u007f");
    return bytes;
}

json commit(const QString& path, bool overwrite)
{
    return json{
        {"path", text(path)}, {"mode", overwrite ? "overwrite" : "add"}, {"autorename", false}, {"mute", false}};
}

} // namespace

QByteArray MivDropboxArguments::path(const QString& path) { return dump(json{{"path", text(path)}}); }

QByteArray MivDropboxArguments::listFolder(const QString& path)
{
    const QString sent = path == QLatin1String("/") ? QString() : path;
    return dump(json{{"path", text(sent)}, {"recursive", false}});
}

QByteArray MivDropboxArguments::listFolderContinue(const QString& cursor)
{
    return dump(json{{"cursor", text(cursor)}});
}

QByteArray MivDropboxArguments::relocation(const QString& from, const QString& to)
{
    // Without autorename a taken target comes back as a conflict, not as a file under another
    // name.
    return dump(json{{"from_path", text(from)}, {"to_path", text(to)}, {"autorename", false}});
}

QByteArray MivDropboxArguments::createFolder(const QString& path)
{
    return dump(json{{"path", text(path)}, {"autorename", false}});
}

QByteArray MivDropboxArguments::listRevisions(const QString& path)
{
    return dump(json{{"path", text(path)}, {"mode", "path"}, {"limit", 10}});
}

QByteArray MivDropboxArguments::restore(const QString& path, const QString& revision)
{
    return dump(json{{"path", text(path)}, {"rev", text(revision)}});
}

QByteArray MivDropboxArguments::upload(const QString& path, bool overwrite) { return dump(commit(path, overwrite)); }

QByteArray MivDropboxArguments::sessionAppend(const QString& sessionId, qint64 offset)
{
    // The offset is the number of bytes the session already holds: after two chunks of 4 MiB it is
    // 8388608. "close" stays false so that the session can take more data.
    return dump(json{{"cursor", {{"session_id", text(sessionId)}, {"offset", offset}}}, {"close", false}});
}

QByteArray MivDropboxArguments::sessionFinish(const QString& sessionId, qint64 offset, const QString& path,
                                              bool overwrite)
{
    return dump(
        json{{"cursor", {{"session_id", text(sessionId)}, {"offset", offset}}}, {"commit", commit(path, overwrite)}});
}

QByteArray MivDropboxArguments::sharedLink(const QString& path, const QDateTime& expires)
{
    // The quoted Z is literal text, so the time must be converted to UTC first: 14:30 at UTC+2 is
    // sent as 12:30:00Z.
    const QString when = expires.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    return dump(
        json{{"path", text(path)}, {"settings", {{"requested_visibility", "public"}, {"expires", text(when)}}}});
}

QByteArray MivDropboxArguments::null() { return QByteArrayLiteral("null"); }

QByteArray MivDropboxArguments::form(const QList<std::pair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // Separates pairs only, so there is no leading "&". Names and values are encoded, which
        // keeps a "&" or "=" inside them from splitting a field: "a b&c" becomes "a%20b%26c".
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}
