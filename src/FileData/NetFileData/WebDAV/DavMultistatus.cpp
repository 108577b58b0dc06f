#include "FileData/NetFileData/WebDAV/DavMultistatus.h"

#include "platform/HttpErrors.h"
#include "platform/Path.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <array>
#include <vector>

namespace DavMultistatus {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("DavMultistatus", text); }

// Where the reader stands, as far as the listing cares.
enum class Kind {
    Other,
    Multistatus,
    Response,
    Href,
    ResponseStatus,
    Propstat,
    PropstatStatus,
    Prop,
    ResourceType,
    ContentLength,
    LastModified,
    CreationDate,
};

bool holdsText(Kind kind)
{
    switch (kind) {
    case Kind::Href:
    case Kind::ResponseStatus:
    case Kind::PropstatStatus:
    case Kind::ContentLength:
    case Kind::LastModified:
    case Kind::CreationDate:
        return true;
    default:
        return false;
    }
}

// The properties one propstat (or, merged, one response) gave.
struct Properties
{
    std::optional<QString> contentLength;
    std::optional<QString> lastModified;
    std::optional<QString> creationDate;
    std::optional<bool> collection;

    void takeMissingFrom(const Properties& other)
    {
        if (!contentLength)
            contentLength = other.contentLength;
        if (!lastModified)
            lastModified = other.lastModified;
        if (!creationDate)
            creationDate = other.creationDate;
        if (!collection)
            collection = other.collection;
    }
};

struct PendingResponse
{
    std::optional<QString> href;
    std::optional<int> status;
    Properties properties;
    bool tooLong = false;
};

// "HTTP/1.1 200 OK" gives 200; anything else 0.
int statusOf(const QString& text)
{
    const QStringList parts = text.simplified().split(QLatin1Char(' '));
    if (parts.size() < 2 || !parts[0].startsWith(QLatin1String("HTTP/")))
        return 0;
    bool ok = false;
    const int status = parts[1].toInt(&ok);
    return ok ? status : 0;
}

bool isSuccess(int status) { return status >= 200 && status < 300; }

QString shown(const QString& text) { return text.left(200); }

int portOf(const QUrl& url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameServer(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

bool usableName(const QByteArray& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        if (c == '/' || c == '\0' || c == '\r' || c == '\n')
            return false;
    }
    return true;
}

int number(QStringView text, qsizetype at, qsizetype length)
{
    int value = 0;
    for (qsizetype i = at; i < at + length; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

std::optional<QList<DavResponseItem>> parse(const QByteArray& document, const QUrl& requestURL, plat::Error* error,
                                            const DropCallback& dropped)
{
    const auto fail = [&](const QString& why) -> std::optional<QList<DavResponseItem>> {
        plat::Error::assign(error, plat::urlError(plat::UrlErrorCode::kBadServerResponse,
                                                  tr("The server's listing cannot be read: %1").arg(why)));
        return std::nullopt;
    };
    const auto drop = [&dropped](const QString& reason) {
        if (dropped)
            dropped(reason);
    };
    QUrl base = requestURL;
    base.setUserInfo(QString());

    QXmlStreamReader xml(document);
    const QLatin1String dav("DAV:");
    std::vector<Kind> stack;
    QList<DavResponseItem> items;
    PendingResponse pending;
    Properties propstat;
    // -1 until the propstat's status is read.
    int propstatStatus = -1;
    QString text;
    bool textTooLong = false;
    bool sawRoot = false;

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            return fail(tr("it declares a document type, which is not accepted"));
        case QXmlStreamReader::EntityReference:
            return fail(tr("it refers to an entity that is not declared"));
        case QXmlStreamReader::StartElement: {
            if (stack.size() >= size_t(kMaxDepth))
                return fail(tr("its elements are nested deeper than %1 levels").arg(kMaxDepth));
            const Kind parent = stack.empty() ? Kind::Other : stack.back();
            const bool inDav = xml.namespaceUri() == dav;
            const QStringView name = xml.name();
            Kind kind = Kind::Other;
            if (stack.empty()) {
                if (!inDav || name != QLatin1String("multistatus"))
                    return fail(tr("it is not a multistatus document"));
                kind = Kind::Multistatus;
                sawRoot = true;
            } else if (inDav) {
                switch (parent) {
                case Kind::Multistatus:
                    if (name == QLatin1String("response")) {
                        kind = Kind::Response;
                        pending = PendingResponse();
                    }
                    break;
                case Kind::Response:
                    if (name == QLatin1String("href"))
                        kind = Kind::Href;
                    else if (name == QLatin1String("status"))
                        kind = Kind::ResponseStatus;
                    else if (name == QLatin1String("propstat")) {
                        kind = Kind::Propstat;
                        propstat = Properties();
                        propstatStatus = -1;
                    }
                    break;
                case Kind::Propstat:
                    if (name == QLatin1String("prop"))
                        kind = Kind::Prop;
                    else if (name == QLatin1String("status"))
                        kind = Kind::PropstatStatus;
                    break;
                case Kind::Prop:
                    if (name == QLatin1String("resourcetype")) {
                        kind = Kind::ResourceType;
                        if (!propstat.collection)
                            propstat.collection = false;
                    } else if (name == QLatin1String("getcontentlength"))
                        kind = Kind::ContentLength;
                    else if (name == QLatin1String("getlastmodified"))
                        kind = Kind::LastModified;
                    else if (name == QLatin1String("creationdate"))
                        kind = Kind::CreationDate;
                    break;
                case Kind::ResourceType:
                    if (name == QLatin1String("collection"))
                        propstat.collection = true;
                    break;
                default:
                    break;
                }
            }
            if (holdsText(kind)) {
                text.clear();
                textTooLong = false;
            }
            stack.push_back(kind);
            break;
        }
        case QXmlStreamReader::Characters:
            if (!stack.empty() && holdsText(stack.back()) && !textTooLong) {
                const QStringView chunk = xml.text();
                if (text.size() + chunk.size() > kMaxTextLength) {
                    textTooLong = true;
                    text.clear();
                } else {
                    text += chunk;
                }
            }
            break;
        case QXmlStreamReader::EndElement: {
            const Kind kind = stack.empty() ? Kind::Other : stack.back();
            if (!stack.empty())
                stack.pop_back();
            if (textTooLong && holdsText(kind))
                pending.tooLong = true;
            switch (kind) {
            case Kind::Href:
                if (!pending.href)
                    pending.href = text.trimmed();
                break;
            case Kind::ResponseStatus:
                if (!pending.status)
                    pending.status = statusOf(text);
                break;
            case Kind::PropstatStatus:
                if (propstatStatus < 0)
                    propstatStatus = statusOf(text);
                break;
            case Kind::ContentLength:
                if (!propstat.contentLength)
                    propstat.contentLength = text.trimmed();
                break;
            case Kind::LastModified:
                if (!propstat.lastModified)
                    propstat.lastModified = text.trimmed();
                break;
            case Kind::CreationDate:
                if (!propstat.creationDate)
                    propstat.creationDate = text.trimmed();
                break;
            case Kind::Propstat:
                // Properties the server reports as missing (404) or
                // forbidden are not values.
                if (propstatStatus < 0 || isSuccess(propstatStatus))
                    pending.properties.takeMissingFrom(propstat);
                break;
            case Kind::Response: {
                const QString href = pending.href.value_or(QString());
                if (pending.tooLong) {
                    drop(QStringLiteral("a value longer than %1 characters: %2").arg(kMaxTextLength).arg(shown(href)));
                    break;
                }
                if (href.isEmpty()) {
                    drop(QStringLiteral("a response without href"));
                    break;
                }
                if (pending.status && !isSuccess(*pending.status)) {
                    drop(QStringLiteral("status %1: %2").arg(*pending.status).arg(shown(href)));
                    break;
                }
                const QUrl reference(href);
                const QUrl resolved = reference.isValid() ? base.resolved(reference) : QUrl();
                if (!resolved.isValid()) {
                    drop(QStringLiteral("an href that is no URL: %1").arg(shown(href)));
                    break;
                }
                DavResponseItem item;
                item.href = resolved;
                const Properties& properties = pending.properties;
                item.collection = properties.collection.value_or(false);
                if (properties.contentLength && !item.collection) {
                    bool ok = false;
                    const qint64 length = properties.contentLength->toLongLong(&ok);
                    if (!ok || length < 0) {
                        drop(QStringLiteral("a length of \"%1\": %2")
                                 .arg(shown(*properties.contentLength), shown(href)));
                        break;
                    }
                    item.contentLength = length;
                }
                if (properties.lastModified)
                    item.modificationDate = parseHttpDate(*properties.lastModified);
                if (properties.creationDate)
                    item.creationDate = parseRfc3339Date(*properties.creationDate);
                items.append(item);
                break;
            }
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
    }
    if (xml.hasError())
        return fail(QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber()));
    if (!sawRoot)
        return fail(tr("it is empty"));
    return items;
}

QList<QByteArray> pathSegments(const QUrl& url)
{
    QList<QByteArray> segments;
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray& segment : path.split('/')) {
        if (!segment.isEmpty())
            segments.append(QByteArray::fromPercentEncoding(segment));
    }
    return segments;
}

QList<DavMember> members(const QUrl& folderURL, const QList<DavResponseItem>& entries, const DropCallback& dropped)
{
    const auto drop = [&dropped](const QString& reason) {
        if (dropped)
            dropped(reason);
    };
    const QList<QByteArray> folder = pathSegments(folderURL);
    QList<DavMember> result;
    QSet<QByteArray> seen;
    for (const DavResponseItem& entry : entries) {
        const QString shownHref = shown(entry.href.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded));
        if (!sameServer(entry.href, folderURL)) {
            drop(QStringLiteral("another server: %1").arg(shownHref));
            continue;
        }
        const QList<QByteArray> segments = pathSegments(entry.href);
        if (segments == folder)
            continue;
        if (segments.size() != folder.size() + 1 || segments.mid(0, folder.size()) != folder) {
            drop(QStringLiteral("not in the folder: %1").arg(shownHref));
            continue;
        }
        const QByteArray& name = segments.last();
        if (!usableName(name)) {
            drop(QStringLiteral("an unusable name: %1").arg(shownHref));
            continue;
        }
        if (seen.contains(name)) {
            drop(QStringLiteral("listed twice: %1").arg(shownHref));
            continue;
        }
        seen.insert(name);
        result.append(DavMember{name, plat::Path::fromNative(name), entry});
    }
    return result;
}

std::optional<DavResponseItem> selfEntry(const QUrl& resourceURL, const QList<DavResponseItem>& entries)
{
    const QList<QByteArray> own = pathSegments(resourceURL);
    for (const DavResponseItem& entry : entries) {
        if (sameServer(entry.href, resourceURL) && pathSegments(entry.href) == own)
            return entry;
    }
    return std::nullopt;
}

QDateTime parseHttpDate(QStringView text)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions.
    static const std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text.size() != 29 || text.mid(3, 2) != QLatin1String(", ") || text[7] != QLatin1Char(' ')
        || text[11] != QLatin1Char(' ') || text[16] != QLatin1Char(' ') || text[19] != QLatin1Char(':')
        || text[22] != QLatin1Char(':') || text.mid(25) != QLatin1String(" GMT"))
        return QDateTime();
    int month = 0;
    for (size_t i = 0; i < months.size(); ++i) {
        if (text.mid(8, 3) == QLatin1String(months[i]))
            month = int(i) + 1;
    }
    const QDate date(number(text, 12, 4), month, number(text, 5, 2));
    const QTime time(number(text, 17, 2), number(text, 20, 2), number(text, 23, 2));
    if (month == 0 || !date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, QTimeZone::utc());
}

QDateTime parseRfc3339Date(QStringView text)
{
    // A date and a time with a zone; Qt's ISO reader accepts more forms,
    // and takes a time without a zone as local.
    if (text.size() < 20 || text.size() > 40 || text[10].toUpper() != QLatin1Char('T'))
        return QDateTime();
    const QChar last = text.back();
    const bool zoned = last.toUpper() == QLatin1Char('Z') || text.right(6).startsWith(QLatin1Char('+'))
                       || text.right(6).startsWith(QLatin1Char('-'));
    if (!zoned)
        return QDateTime();
    QString normal = text.toString();
    normal[10] = QLatin1Char('T');
    if (normal.endsWith(QLatin1Char('z')))
        normal.back() = QLatin1Char('Z');
    const QDateTime date = QDateTime::fromString(normal, Qt::ISODateWithMs);
    return date.isValid() ? date.toUTC() : QDateTime();
}

} // namespace DavMultistatus
