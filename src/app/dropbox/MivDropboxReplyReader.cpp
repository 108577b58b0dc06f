/*
 * Turns the service's answers into the program's own types, keeping no state between calls. JSON
 * goes through parse(), which limits the nesting and reports bad text as an absent value instead
 * of throwing. The small readers below it treat a missing member and one of the wrong type alike,
 * and the public methods decide which members they cannot do without. Lists drop an unusable entry
 * and keep the rest, while a single entry is refused. failure() also accepts bodies that are not
 * JSON and then falls back on their plain text.
 */
#include "app/dropbox/MivDropboxReplyReader.h"

#include "platform/LocalFileOperation.h"
#include "platform/Log.h"

#include <nlohmann/json.hpp>

#include <limits>

using nlohmann::json;

namespace {

// Depth of [ and { outside strings, without building anything: the parser
// and the value's destruction recurse, so a hostile depth never reaches them.
bool nestingWithin(const QByteArray& text, int limit)
{
    // With a limit of 2, "[[[" fails at the third bracket, while the same brackets inside quotes
    // count nothing.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped whatever it is, so an escaped quote does
            // not end the string and the brackets after it stay uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<json> parse(const QByteArray& text)
{
    if (text.isEmpty() || !nestingWithin(text, MivDropboxReplyReader::kMaxNesting))
        return std::nullopt;
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which has to be tested before any use.
    json value = json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// A string member; nullopt when missing or of another type.
std::optional<QString> stringOf(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get_ref<const std::string&>());
}

// Null for a missing member and for one of another type. Callers that require the member test for
// empty, which also covers a member that is present but empty.
QString stringOr(const json& object, const char* key) { return stringOf(object, key).value_or(QString()); }

// A size: an integer from 0 to the largest qint64.
std::optional<qint64> sizeOf(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    // Tested first, because is_number_integer is true for unsigned numbers as well. The largest
    // qint64 is 9223372036854775807, so one more than that gives no size; neither do fractions and
    // numbers in quotes.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value);
    }
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        return value >= 0 ? std::optional<qint64>(value) : std::nullopt;
    }
    return std::nullopt;
}

// An unreadable date gives an invalid QDateTime and does not cost the entry. A time with an offset
// is converted: 12:00+02:00 becomes 10:00 UTC.
QDateTime dateOf(const json& object, const char* key)
{
    const QString text = stringOr(object, key);
    if (text.isEmpty())
        return QDateTime();
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (date.isValid())
        date = date.toUTC();
    return date;
}

// Why the entry cannot be used; empty when it can.
QString readEntry(const json& object, MivDropboxMetadata* entry)
{
    // The entry is filled step by step, so after a refusal it may be half filled and the callers
    // throw it away.
    if (!object.is_object())
        return QStringLiteral("not an object");
    const QString tag = stringOr(object, ".tag");
    if (tag == QLatin1String("file"))
        entry->kind = MivDropboxMetadata::Kind::File;
    else if (tag == QLatin1String("folder"))
        entry->kind = MivDropboxMetadata::Kind::Folder;
    else if (tag == QLatin1String("deleted"))
        entry->kind = MivDropboxMetadata::Kind::Deleted;
    else
        return QStringLiteral("unknown kind");
    const auto name = stringOf(object, "name");
    if (!name)
        return QStringLiteral("no name");
    if (plat::LocalFileOperation::isHostileName(*name))
        return QStringLiteral("name is no single component");
    entry->name = *name;
    entry->pathLower = stringOr(object, "path_lower");
    entry->pathDisplay = stringOr(object, "path_display");
    entry->id = stringOr(object, "id");
    // Only files must have a size; folders and deleted entries keep the default 0 and empty dates.
    if (entry->kind == MivDropboxMetadata::Kind::File) {
        const auto size = sizeOf(object, "size");
        if (!size)
            return QStringLiteral("no readable size");
        entry->size = *size;
        entry->rev = stringOr(object, "rev");
        entry->clientModified = dateOf(object, "client_modified");
        entry->serverModified = dateOf(object, "server_modified");
    }
    return QString();
}

std::optional<QList<MivDropboxMetadata>> entriesOf(const json& list)
{
    if (!list.is_array())
        return std::nullopt;
    QList<MivDropboxMetadata> entries;
    entries.reserve(qsizetype(list.size()));
    for (const json& item : list) {
        MivDropboxMetadata entry;
        const QString why = readEntry(item, &entry);
        if (!why.isEmpty()) {
            // The name is cut to 200 characters because it is the service's text and can be of any
            // length. An item that is not an object has no name, and stringOr copes with that.
            MIV_LOG_WARN(
                QStringLiteral("Dropbox listing entry dropped: %1 (%2)").arg(stringOr(item, "name").left(200), why));
            continue;
        }
        entries.append(std::move(entry));
    }
    return entries;
}

} // namespace

std::optional<MivDropboxMetadata> MivDropboxReplyReader::metadata(const QByteArray& json, bool wrapped)
{
    const auto value = parse(json);
    if (!value)
        return std::nullopt;
    // The parameter hides the json alias, hence the full type name. The pointer selects the outer
    // or the inner object without copying it.
    const nlohmann::json* object = &*value;
    if (wrapped) {
        // The value is const, and indexing a const object with a missing key is undefined in this
        // library, so the key is checked first.
        if (!value->is_object() || !value->contains("metadata"))
            return std::nullopt;
        object = &(*value)["metadata"];
    }
    MivDropboxMetadata entry;
    const QString why = readEntry(*object, &entry);
    if (!why.isEmpty()) {
        MIV_LOG_WARN(QStringLiteral("Dropbox entry refused: %1").arg(why));
        return std::nullopt;
    }
    return entry;
}

// hasMore and cursor stay untouched when the answer has no "entries", so the return value has to
// be checked before they are used. A missing or non-boolean "has_more" counts as the last page.
std::optional<QList<MivDropboxMetadata>> MivDropboxReplyReader::listing(const QByteArray& json, bool* hasMore,
                                                                        QString* cursor)
{
    const auto value = parse(json);
    if (!value || !value->is_object() || !value->contains("entries"))
        return std::nullopt;
    if (hasMore) {
        const auto more = value->find("has_more");
        *hasMore = more != value->end() && more->is_boolean() && more->get<bool>();
    }
    if (cursor)
        *cursor = stringOr(*value, "cursor");
    return entriesOf((*value)["entries"]);
}

std::optional<QList<MivDropboxMetadata>> MivDropboxReplyReader::revisions(const QByteArray& json)
{
    const auto value = parse(json);
    if (!value || !value->is_object() || !value->contains("entries"))
        return std::nullopt;
    return entriesOf((*value)["entries"]);
}

std::optional<MivDropboxAccount> MivDropboxReplyReader::account(const QByteArray& json)
{
    const auto value = parse(json);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto id = stringOf(*value, "account_id");
    // The id is the one member an account must have; the name, the email and the referral link may
    // come out empty.
    if (!id || id->isEmpty())
        return std::nullopt;
    MivDropboxAccount account;
    account.accountId = *id;
    const auto name = value->find("name");
    if (name != value->end())
        account.displayName = stringOr(*name, "display_name");
    account.email = stringOr(*value, "email");
    account.referralLink = stringOr(*value, "referral_link");
    return account;
}

QString MivDropboxReplyReader::sharedLinkUrl(const QByteArray& json)
{
    const auto value = parse(json);
    // The address is handed on as the service gave it; whether it may be opened or copied is for
    // the caller to check.
    return value ? stringOr(*value, "url") : QString();
}

QString MivDropboxReplyReader::sharedFolderPreviewUrl(const QByteArray& json)
{
    const auto value = parse(json);
    // Any other tag means that there is no finished share to show, and the result is null.
    if (!value || stringOr(*value, ".tag") != QLatin1String("complete"))
        return QString();
    return stringOr(*value, "preview_url");
}

QString MivDropboxReplyReader::uploadSessionId(const QByteArray& json)
{
    const auto value = parse(json);
    return value ? stringOr(*value, "session_id") : QString();
}

std::optional<MivDropboxReplyReader::TokenGrant> MivDropboxReplyReader::tokenGrant(const QByteArray& json)
{
    const auto value = parse(json);
    if (!value)
        return std::nullopt;
    TokenGrant grant;
    grant.accessToken = stringOr(*value, "access_token");
    // Without an access token there is no grant. The refresh token and the account id may be
    // missing, and the caller then finds them empty.
    if (grant.accessToken.isEmpty())
        return std::nullopt;
    grant.refreshToken = stringOr(*value, "refresh_token");
    grant.accountId = stringOr(*value, "account_id");
    return grant;
}

QString MivDropboxReplyReader::plainText(const QByteArray& body)
{
    // Cutting the bytes first bounds the work on a huge body. It can split a character, which then
    // decodes to a replacement character.
    QString text = QString::fromUtf8(body.left(4096));
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char(' ');
    }
    // Line breaks have become spaces by now, so "a", two line breaks and "b" end as "a b" on one
    // line.
    return text.simplified().left(300);
}

MivDropboxFailure MivDropboxReplyReader::failure(int status, const QByteArray& body, const QByteArray& retryAfter)
{
    MivDropboxFailure failure;
    failure.status = status;
    if (status == 409)
        failure.kind = MivDropboxFailure::Kind::Route;
    else if (status == 400)
        failure.kind = MivDropboxFailure::Kind::BadInput;
    else if (status == 401)
        failure.kind = MivDropboxFailure::Kind::Auth;
    else if (status == 429)
        failure.kind = MivDropboxFailure::Kind::RateLimit;
    else if (status >= 500 && status <= 599)
        failure.kind = MivDropboxFailure::Kind::InternalServer;
    else
        failure.kind = MivDropboxFailure::Kind::Http;

    const auto value = parse(body);
    if (value && value->is_object()) {
        failure.text = plainText(stringOr(*value, "error_summary").toUtf8());
        const auto error = value->find("error");
        if (error != value->end() && error->is_object()) {
            const QString tag = stringOr(*error, ".tag");
            if (failure.kind == MivDropboxFailure::Kind::Auth)
                failure.authTag = tag;
            failure.routeTag = tag;
            // The tag names the member that holds the details: with the tag "path" and a "path"
            // object whose own tag is "not_found", routeTag becomes "path" and routeDetail
            // "not_found".
            const auto inner = error->find(tag.toStdString());
            if (!tag.isEmpty() && inner != error->end() && inner->is_object()) {
                // An upload's write failure keeps its kind under "reason".
                const auto reason = inner->find("reason");
                failure.routeDetail = reason != inner->end() ? stringOr(*reason, ".tag") : stringOr(*inner, ".tag");
            }
            const auto after = error->find("retry_after");
            if (after != error->end() && after->is_number_unsigned())
                failure.retryAfterSeconds = int(std::min<std::uint64_t>(after->get<std::uint64_t>(), 86400));
        }
        // Outside route errors the tag is not kept as one; for a refused token it has already been
        // copied to authTag.
        if (failure.kind != MivDropboxFailure::Kind::Route)
            failure.routeTag.clear();
    }
    if (failure.text.isEmpty())
        failure.text = plainText(body);
    // The header is read after the body, so on a rate limit it overrides the body's value. One
    // that is not a number, or is negative, leaves the body's value in place. The cap of 86400
    // keeps the conversion to int in range.
    if (failure.kind == MivDropboxFailure::Kind::RateLimit) {
        bool ok = false;
        const qint64 seconds = retryAfter.trimmed().toLongLong(&ok);
        if (ok && seconds >= 0)
            failure.retryAfterSeconds = int(std::min<qint64>(seconds, 86400));
    }
    return failure;
}
