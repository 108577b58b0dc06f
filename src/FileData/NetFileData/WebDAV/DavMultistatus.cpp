/*
 * Reads WebDAV multistatus documents and turns them into folder members. The reader takes the XML
 * in pieces, keeps a stack of the open elements and collects one response at a time, which becomes
 * an item when its end tag arrives. Errors in the document stop the reading for good, while a
 * response that cannot be used is only dropped with a reason. members() and selfEntry() then match
 * the items against the requested URL by their decoded path segments. parse() does the reading in
 * one call for a document that is already complete.
 */
#include "FileData/NetFileData/WebDAV/DavMultistatus.h"

#include "FileData/NetFileData/WebDAV/DavMultistatusReader.h"

#include "platform/HttpErrors.h"
#include "platform/Path.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <vector>

namespace DavMultistatus {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("DavMultistatus", text); }

// Where the reader stands, as far as the listing cares.
enum class Kind {
    // An element the listing does not use. What lies inside it becomes Other too, so whole unknown
    // subtrees are passed over.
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

// The elements whose characters are collected. Their child elements are Other, so no two of them
// are open at once and one text buffer is enough.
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
    // Each value is optional so that a property the server did not send differs from one sent
    // empty.
    std::optional<QString> contentLength;
    std::optional<QString> lastModified;
    std::optional<QString> creationDate;
    std::optional<bool> collection;

    // Values already present win, so when several propstats give the same property, the first one
    // counts.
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

// What is known of the response being read; it is judged only at its end tag, because the order of
// its children is not relied on.
struct PendingResponse
{
    std::optional<QString> href;
    std::optional<int> status;
    Properties properties;
    // Set when a collected text was over the limit; the whole response is then dropped instead of
    // being used with a cut value.
    bool tooLong = false;
};

// "HTTP/1.1 200 OK" gives 200; anything else 0.
int statusOf(QStringView text)
{
    text = text.trimmed();
    if (!text.startsWith(QLatin1String("HTTP/")))
        return 0;
    // In "HTTP/1.1 200 OK" the blank is at 8, the digits are at 9 to 11 and position 12 must be a
    // blank or the end of the text. A code of four digits therefore gives 0.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0 || text.size() < blank + 4 || (text.size() > blank + 4 && text[blank + 4] != QLatin1Char(' ')))
        return 0;
    int status = 0;
    for (qsizetype i = blank + 1; i < blank + 4; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        status = status * 10 + (c - u'0');
    }
    return status;
}

bool isSuccess(int status) { return status >= 200 && status < 300; }

// Keeps long server text from flooding the log and is used for messages only.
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

// Expects a name that is already percent-decoded: "a%2Fb" has become "a/b" by then and is refused,
// as it would otherwise reach into another folder.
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

// Reads a field of fixed width, so "06" gives 6; -1 marks a character that is no digit. The caller
// must have checked that the field lies within the text. Only ASCII digits count, and no sign or
// blank is accepted.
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

// The href against the request's URL. Servers send absolute paths: those
// only replace the path (dot segments stay, and such members are dropped
// as not one name below the folder); anything else is resolved in full.
QUrl resolve(const QUrl& base, const QString& href)
{
    if (href.startsWith(QLatin1Char('/')) && !href.startsWith(QLatin1String("//")) && !href.contains(QLatin1Char('?'))
        && !href.contains(QLatin1Char('#'))) {
        QUrl url = base;
        url.setPath(href, QUrl::TolerantMode);
        return url.isValid() ? url : QUrl();
    }
    const QUrl reference(href);
    return reference.isValid() ? base.resolved(reference) : QUrl();
}

} // namespace

std::optional<QList<DavResponseItem>> parse(const QByteArray& document, const QUrl& requestURL, plat::Error* error,
                                            const DropCallback& dropped)
{
    DavMultistatusReader reader(requestURL, dropped);
    // The result can be ignored because the reader keeps its error and finish() reports it.
    reader.addData(document);
    return reader.finish(error);
}

QList<QByteArray> pathSegments(const QUrl& url)
{
    QList<QByteArray> segments;
    // The encoded path is plain ASCII, so toLatin1() loses nothing. Splitting comes before
    // decoding; the other way round, an encoded slash in a name would split it in two.
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray& segment : path.split('/')) {
        // Skipping empty segments makes "/dav/a" and "/dav/a/" equal, as servers differ in the
        // closing slash of a folder.
        if (!segment.isEmpty())
            segments.append(QByteArray::fromPercentEncoding(segment));
    }
    return segments;
}

// For the folder "/dav/a/" the segments are "dav" and "a". An entry "/dav/a/b%20c" has one more
// and gives the member "b c", while "/dav/a/b/c" has two more and is dropped. Names are compared
// as bytes, so their encoding plays no part. The server's order is kept.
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
        // A listing of depth 1 also contains the folder itself, which is expected and so not
        // reported as dropped.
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
        // Two hrefs can differ in spelling and still decode to one name, such as "b" and "%62".
        // The first stays, so each name occurs once in the result.
        if (seen.contains(name)) {
            drop(QStringLiteral("listed twice: %1").arg(shownHref));
            continue;
        }
        seen.insert(name);
        result.append(DavMember{name, plat::Path::fromNative(name), entry});
    }
    return result;
}

// Finds the entry of the resource itself, under the same rules for server and path as members().
// Nothing comes back when the server described only other resources.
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
    // The length is tested first, so every fixed position below exists. The weekday is not
    // compared with the date.
    if (text.size() != 29 || text.mid(3, 2) != QLatin1String(", ") || text[7] != QLatin1Char(' ')
        || text[11] != QLatin1Char(' ') || text[16] != QLatin1Char(' ') || text[19] != QLatin1Char(':')
        || text[22] != QLatin1Char(':') || text.mid(25) != QLatin1String(" GMT"))
        return QDateTime();
    // Month names are compared with the English ones from the table, not the system's language; an
    // unknown name leaves 0, which is refused below.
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
    // "2026-12-12T11:40:02Z", with fractions of a second and a zone offset
    // as RFC 3339 allows; "t" and "z" in either case.
    if (text.size() < 20 || text.size() > 40 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-')
        || text[10].toUpper() != QLatin1Char('T') || text[13] != QLatin1Char(':') || text[16] != QLatin1Char(':'))
        return QDateTime();
    // The check above guarantees at least 20 characters, so these fields and position 19 can be
    // read.
    const QDate date(number(text, 0, 4), number(text, 5, 2), number(text, 8, 2));
    const int hour = number(text, 11, 2);
    const int minute = number(text, 14, 2);
    const int second = number(text, 17, 2);
    qsizetype at = 19;
    int milliseconds = 0;
    if (text[at] == QLatin1Char('.')) {
        const qsizetype start = ++at;
        while (at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'))
            ++at;
        // A point must be followed by at least one digit.
        if (at == start)
            return QDateTime();
        // Milliseconds from the first three digits, the rest dropped.
        for (qsizetype i = start; i < start + 3; ++i)
            milliseconds = milliseconds * 10 + (i < at ? text[i].unicode() - '0' : 0);
    }
    // The zone must take up the whole rest of the text. A missing zone gives no date, since the
    // moment would be ambiguous.
    const QStringView zone = text.mid(at);
    int offsetSeconds = 0;
    if (zone.size() == 1 && zone[0].toUpper() == QLatin1Char('Z')) {
        offsetSeconds = 0;
    } else if (zone.size() == 6 && (zone[0] == QLatin1Char('+') || zone[0] == QLatin1Char('-'))
               && zone[3] == QLatin1Char(':')) {
        const int hours = number(zone, 1, 2);
        const int minutes = number(zone, 4, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
            return QDateTime();
        offsetSeconds = (hours * 60 + minutes) * 60 * (zone[0] == QLatin1Char('-') ? -1 : 1);
    } else {
        return QDateTime();
    }
    const QTime time(hour, minute, second, milliseconds);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    // The offset is what local time is ahead of UTC, so it is subtracted: 11:40:02+02:00 has an
    // offset of 7200 seconds and becomes 09:40:02 UTC.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offsetSeconds);
}

} // namespace DavMultistatus

// --- The incremental reader ---

using namespace DavMultistatus;

// Everything that must survive between two pieces of data, as a piece may end in the middle of a
// tag or a value.
struct DavMultistatusReader::State
{
    QUrl base;
    DavMultistatus::DropCallback dropped;
    QXmlStreamReader xml;
    // One entry for each open element; the top decides what a child element or a text means.
    std::vector<Kind> stack;
    QList<DavResponseItem> items;
    PendingResponse pending;
    // The properties of the propstat being read. They wait here because its status may come after
    // them.
    Properties propstat;
    // -1 until the propstat's status is read.
    int propstatStatus = -1;
    QString text;
    bool textTooLong = false;
    // Lets finish() tell an empty answer from one that broke off.
    bool sawRoot = false;
    bool ended = false;
    // Bytes given since the reader last completed a part of the document.
    qsizetype sincePart = 0;
    plat::Error error;

    void drop(const QString& reason) const
    {
        // The callback is optional; without one, entries are dropped silently.
        if (dropped)
            dropped(reason);
    }
    bool fail(const QString& why)
    {
        // Stores the error and answers false, so callers can return its result directly. Once set,
        // the error keeps addData() from reading on.
        error = plat::urlError(plat::UrlErrorCode::kBadServerResponse,
                               tr("The server's listing cannot be read: %1").arg(why));
        return false;
    }
    // Reads the tokens the data given so far completes; false once the
    // document cannot be used.
    bool readTokens();
};

namespace {

bool isBlank(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

} // namespace

DavMultistatusReader::DavMultistatusReader(const QUrl& requestURL, DavMultistatus::DropCallback dropped)
    : d(std::make_unique<State>())
{
    d->base = requestURL;
    // resolve() copies this URL and changes just the path, so a user, query or fragment left in it
    // would turn up in the entries' hrefs.
    d->base.setUserInfo(QString());
    d->base.setQuery(QString());
    d->base.setFragment(QString());
    d->dropped = std::move(dropped);
}

DavMultistatusReader::~DavMultistatusReader() = default;

bool DavMultistatusReader::addData(QByteArrayView data)
{
    // Fed in pieces, as the reader is meant to be: handed a large document
    // whole, it moves its buffer again and again.
    constexpr qsizetype kPiece = 64 * 1024;
    // The loop also ends once an error is stored, so data given after a failure is ignored and
    // false is returned again.
    for (qsizetype at = 0; at < data.size() && d->error.isNull(); at += kPiece) {
        const QByteArrayView piece = data.sliced(at, std::min(kPiece, data.size() - at));
        if (d->ended) {
            // The reader calls a document ended when its last tag closes the
            // data it was given; what comes later must be blank, as it must
            // be when it came in the same piece.
            if (!isBlank(piece))
                d->fail(tr("there is more after the end of the document"));
            continue;
        }
        d->xml.addData(piece.toByteArray());
        // Counted before the tokens are read, because readTokens() sets the count back to 0 as
        // soon as one is complete. A long listing of small elements therefore never reaches the
        // limit.
        d->sincePart += piece.size();
        if (!d->readTokens())
            return false;
        // The reader reads a comment, CDATA section or processing
        // instruction that has not ended yet again from its start with each
        // piece: a few megabytes of one would hold the listing for minutes.
        if (d->sincePart > kMaxPartLength)
            return d->fail(tr("a part of it runs on for more than %1 bytes").arg(kMaxPartLength));
    }
    return d->error.isNull();
}

plat::Error DavMultistatusReader::error() const { return d->error; }

std::optional<QList<DavResponseItem>> DavMultistatusReader::finish(plat::Error* error)
{
    // No error was met but the document is not complete either: the data ended too soon. The XML
    // reader's own message then says where.
    if (d->error.isNull() && !d->ended) {
        if (!d->sawRoot)
            d->fail(tr("it is empty"));
        else
            d->fail(QStringLiteral("%1 (line %2)").arg(d->xml.errorString()).arg(d->xml.lineNumber()));
    }
    if (!d->error.isNull()) {
        plat::Error::assign(error, d->error);
        return std::nullopt;
    }
    // The entries are moved out, so finish() is meant to be called once, after the last addData().
    return std::move(d->items);
}

bool DavMultistatusReader::State::readTokens()
{
    const auto drop = [this](const QString& reason) { this->drop(reason); };
    const QLatin1String dav("DAV:");
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid) {
            // Running out of data is no failure here: the XML reader goes on from this point once
            // more data is added. Whether the end was premature for good is decided in finish().
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                return true;
            return fail(QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber()));
        }
        sincePart = 0;
        if (token == QXmlStreamReader::EndDocument) {
            ended = true;
            return true;
        }
        switch (token) {
        // Without a document type no entities can be declared, so only those built into XML are
        // expanded and a short text cannot grow into a huge one.
        case QXmlStreamReader::DTD:
            return fail(tr("it declares a document type, which is not accepted"));
        case QXmlStreamReader::EntityReference:
            return fail(tr("it refers to an entity that is not declared"));
        case QXmlStreamReader::StartElement: {
            // Bounds the stack, which otherwise grows with each nested element the server sends.
            if (stack.size() >= size_t(kMaxDepth))
                return fail(tr("its elements are nested deeper than %1 levels").arg(kMaxDepth));
            const Kind parent = stack.empty() ? Kind::Other : stack.back();
            // The namespace is compared and not the prefix, so "D:response", "d:response" and a
            // plain "response" under a default namespace are all recognised.
            const bool inDav = xml.namespaceUri() == dav;
            const QStringView name = xml.name();
            Kind kind = Kind::Other;
            if (stack.empty()) {
                if (!inDav || name != QLatin1String("multistatus"))
                    return fail(tr("it is not a multistatus document"));
                kind = Kind::Multistatus;
                sawRoot = true;
            } else if (inDav) {
                // An element counts only under its proper parent; an "href" inside a property, for
                // instance, is not taken for the address of the response.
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
                        // Must be reset for each propstat, or the status of the one before would
                        // decide about this one.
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
                        // An empty resourcetype means a plain file, so false is a real answer
                        // here. A value already present stays, so a second resourcetype does not
                        // undo a collection found before.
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
            // Unknown elements are pushed too, since each end tag takes one entry off.
            stack.push_back(kind);
            break;
        }
        case QXmlStreamReader::Characters:
            if (!stack.empty() && holdsText(stack.back()) && !textTooLong) {
                const QStringView chunk = xml.text();
                // One value may arrive in several tokens, so the limit applies to the sum. Once it
                // is exceeded the text is emptied and the rest skipped, which bounds the memory
                // used.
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
            // Noted before the switch stores the emptied text, so that the response is dropped at
            // its end tag and the empty text is not taken for a value.
            if (textTooLong && holdsText(kind))
                pending.tooLong = true;
            switch (kind) {
            case Kind::Href:
                // As with the other values, the first one stays when the element is repeated.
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
            // A propstat without a status stays at -1 and is accepted. One whose status line
            // cannot be read has 0, which is no success, so its properties are left out as with a
            // 404.
            case Kind::Propstat:
                // Properties the server reports as missing (404) or
                // forbidden are not values.
                if (propstatStatus < 0 || isSuccess(propstatStatus))
                    pending.properties.takeMissingFrom(propstat);
                break;
            case Kind::Response: {
                const QString href = pending.href.value_or(QString());
                // Tested before the empty href, because an href that was too long has been emptied
                // and would be reported as missing.
                if (pending.tooLong) {
                    drop(QStringLiteral("a value longer than %1 characters: %2").arg(kMaxTextLength).arg(shown(href)));
                    break;
                }
                if (href.isEmpty()) {
                    drop(QStringLiteral("a response without href"));
                    break;
                }
                // A status for the whole response, such as 404, means that the resource cannot be
                // listed. An unreadable one is 0 and drops the entry too.
                if (pending.status && !isSuccess(*pending.status)) {
                    drop(QStringLiteral("status %1: %2").arg(*pending.status).arg(shown(href)));
                    break;
                }
                const QUrl resolved = resolve(base, href);
                if (!resolved.isValid()) {
                    drop(QStringLiteral("an href that is no URL: %1").arg(shown(href)));
                    break;
                }
                DavResponseItem item;
                item.href = resolved;
                const Properties& properties = pending.properties;
                // Without a resourcetype the entry is taken for a file.
                item.collection = properties.collection.value_or(false);
                // A length given for a folder is ignored, even one that is no number. For a file a
                // bad length drops the entry, so no false size is shown; a missing length does
                // not.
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
                // Dates are less strict than the length: one that cannot be read stays null and
                // the entry is kept.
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
}
