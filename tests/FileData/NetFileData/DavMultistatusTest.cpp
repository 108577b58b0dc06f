/*
 * Tests how a WebDAV PROPFIND reply becomes a folder's members. Small builders wrap hrefs and
 * properties into a multistatus document, or a captured reply is read from the source tree. parse
 * turns the bytes into entries, and members picks those right below the folder; both get the same
 * drop callback, so a test can check kept names and reasons together. Other tests feed
 * DavMultistatusReader in pieces: addData for each piece, then finish for the entries or the
 * error. A bad value costs one entry, while an unreadable document fails whole.
 */
#include "FileData/NetFileData/WebDAV/DavMultistatus.h"
#include "FileData/NetFileData/WebDAV/DavMultistatusReader.h"
#include "platform/HttpErrors.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace DavMultistatus;

// A file that does not open is recorded as a failure, but the test goes on with empty bytes, so
// later expectations fail too.
QByteArray replyFile(const char* name)
{
    QFile file(mivtest::testSourcePath(QStringLiteral("FileData/NetFileData/webdav-replies/") + QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The URL the listing was asked for. Hrefs are judged against its scheme, host, port and path, so
// the literal hrefs in the tests must change along with it.
QUrl folderURL() { return QUrl(QStringLiteral("http://127.0.0.1:8080/listing/")); }

// A multistatus document around the responses.
QByteArray document(const QByteArray& responses)
{
    // Binds the prefix D to the DAV: namespace. The tags that response() writes rely on it and
    // mean nothing outside this wrapper.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">" + responses
           + "</D:multistatus>";
}

// The arguments go in unescaped. Tests use that to plant entity references and raw bytes, so a
// caller that wants plain text must escape it itself.
QByteArray response(const QByteArray& href, const QByteArray& props = "<D:resourcetype/>",
                    const QByteArray& status = "HTTP/1.1 200 OK")
{
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props + "</D:prop><D:status>" + status
           + "</D:status></D:propstat></D:response>";
}

// The entry for the asked folder. It counts neither as a member nor as dropped, so tests can add
// it without changing their expected counts.
QByteArray self() { return response("/listing/", "<D:resourcetype><D:collection/></D:resourcetype>"); }

// What one reply yields: the members kept, and one reason for each thing left out.
struct Listed
{
    QList<DavMember> members;
    QStringList dropped;
};

Listed listed(const QByteArray& doc)
{
    Listed result;
    // Writes into the result by reference and is handed to both stages, so the count of reasons
    // covers entries refused by parse as well as those refused by members.
    const auto drop = [&result](const QString& reason) { result.dropped << reason; };
    plat::Error error;
    const auto entries = parse(doc, folderURL(), &error, drop);
    EXPECT_TRUE(entries.has_value()) << error.description().toStdString();
    // The expectation above does not stop the helper, so a failed parse must be kept from being
    // dereferenced here; the members then stay empty.
    if (entries)
        result.members = members(folderURL(), *entries, drop);
    return result;
}

// Keeps the order of the list, so tests that compare without sorting also check that members come
// in document order.
QStringList names(const QList<DavMember>& members)
{
    QStringList result;
    for (const DavMember& member : members)
        result << member.name;
    return result;
}

TEST(DavMultistatus, ReadsApacheAndNginxReplies)
{
    // Captured replies to the listing's PROPFIND: Apache reports the missing
    // length of a folder in a 404 propstat; nginx sends no creation date and
    // lists no dot files.
    const QDateTime captured(QDate(2026, 12, 12), QTime(11, 50, 51), QTimeZone::utc());
    for (const char* file : {"apache-depth1.xml", "nginx-depth1.xml"}) {
        SCOPED_TRACE(file);
        const bool apache = QByteArray(file).startsWith("apache");
        const Listed result = listed(replyFile(file));
        EXPECT_TRUE(result.dropped.isEmpty()) << result.dropped.join(QLatin1Char('\n')).toStdString();
        QStringList expected{QStringLiteral("a.txt"), QStringLiteral("sp ace \u00e9.txt"), QStringLiteral("sub")};
        // The nginx capture is expected without big.bin too, not only without the dot file.
        if (apache)
            expected << QStringLiteral(".hidden") << QStringLiteral("big.bin");
        QStringList got = names(result.members);
        // Sorting both sides leaves the order in which a server lists its files out of the
        // comparison.
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected);
        for (const DavMember& member : result.members) {
            SCOPED_TRACE(member.name.toStdString());
            const DavResponseItem& item = member.item;
            EXPECT_EQ(item.collection, member.name == QLatin1String("sub"));
            // The attribute map must agree with the collection flag, so the type is checked
            // through both.
            EXPECT_EQ(item.fileAttributes().value(QStringLiteral("FileType")).toString(),
                      item.collection ? QStringLiteral("FileTypeDirectory") : QStringLiteral("FileTypeRegular"));
            // Names not singled out here are expected at 0, among them the folder sub, whose
            // length is missing from the Apache reply.
            const qint64 size = member.name == QLatin1String("a.txt")     ? 3
                                : member.name == QLatin1String("big.bin") ? 5000
                                                                          : 0;
            EXPECT_EQ(item.contentLength, size);
            EXPECT_EQ(item.modificationDate, captured);
            // A missing creation date stays an invalid QDateTime, which compares equal to a
            // default one.
            EXPECT_EQ(item.creationDate, apache ? captured : QDateTime());
        }
    }
}

TEST(DavMultistatus, TheFolderItselfIsFoundWhereverItStands)
{
    // RFC 4918 does not put the folder first; the entry that names it, in
    // any spelling, is the folder, and every other entry is a member.
    const QByteArray spellings[] = {"/listing/", "/listing", "/listing//", "http://127.0.0.1:8080/listing/",
                                    "/%6Cisting/"};
    for (const QByteArray& spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        // The folder stands between two members, so code that skipped the first entry would lose
        // first.txt and list the folder in its place. In the last spelling %6C is "l", so the path
        // decodes to /listing/.
        const Listed result = listed(document(
            response("/listing/first.txt") + response(spelling, "<D:resourcetype><D:collection/></D:resourcetype>")
            + response("/listing/last/", "<D:resourcetype><D:collection/></D:resourcetype>")));
        // The href /listing/last/ gives the name "last": the closing slash marks a folder and is
        // not part of its name.
        EXPECT_EQ(names(result.members), (QStringList{QStringLiteral("first.txt"), QStringLiteral("last")}));
        EXPECT_TRUE(result.dropped.isEmpty());
    }
    // The entry that describes a resource asked for at depth 0.
    plat::Error error;
    const auto entries = parse(document(response("/listing/x") + self()), folderURL(), &error);
    ASSERT_TRUE(entries);
    // Asked without the closing slash, while the entry has one and stands second: the match is by
    // resource, not by position or exact text.
    const auto own = selfEntry(QUrl(QStringLiteral("http://127.0.0.1:8080/listing")), *entries);
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->collection);
    // When no entry names the resource the result is empty; another entry is not taken in its
    // place.
    EXPECT_FALSE(selfEntry(QUrl(QStringLiteral("http://127.0.0.1:8080/elsewhere/")), *entries));
}

TEST(DavMultistatus, HostileHrefsAreDroppedWithAReason)
{
    // Every kept name is one component right below the folder.
    const QByteArray hrefs[] = {
        "http://other.example/listing/x",   // another host
        "https://127.0.0.1:8080/listing/x", // another scheme
        "http://127.0.0.1:9999/listing/x",  // another port
        "/listing/../etc/passwd",           // resolves outside
        "/listing/%2E%2E",                  // ".." escaped
        "/listing/a%2Fb",                   // an escaped "/" inside the name
        "/listing/a%00b",                   // NUL
        "/listing/a%0D%0Ab",                // CR LF
        "/listing/sub/deeper",              // two levels down
        "/other/x",                         // another folder
        "/",                                // above
    };
    for (const QByteArray& href : hrefs) {
        SCOPED_TRACE(href.toStdString());
        // The bad entry stands between the folder and a good member, which shows that dropping it
        // does not end the listing.
        const Listed result = listed(document(self() + response(href) + response("/listing/kept")));
        EXPECT_EQ(names(result.members), QStringList{QStringLiteral("kept")});
        // One reason for one entry: the two stages must not both report it, and the folder's own
        // entry must not add one.
        EXPECT_EQ(result.dropped.size(), 1);
    }
    // Listed twice: the first stays.
    const Listed twice = listed(document(response("/listing/same", "<D:getcontentlength>1</D:getcontentlength>")
                                         + response("/listing/s%61me", "<D:getcontentlength>2</D:getcontentlength>")));
    // %61 is "a", so both hrefs decode to "same": duplicates are found by the decoded name. The
    // lengths 1 and 2 tell which entry stayed.
    ASSERT_EQ(twice.members.size(), 1);
    EXPECT_EQ(twice.members[0].item.contentLength, 1);
    EXPECT_EQ(twice.dropped.size(), 1);
    // A name that is no UTF-8 keeps its bytes.
    const Listed raw = listed(document(response("/listing/caf%E9")));
    ASSERT_EQ(raw.members.size(), 1);
    // %E9 alone is the byte 0xE9, which in UTF-8 needs two more bytes after it. Text cannot hold
    // it faithfully, so nameBytes is what carries the name.
    EXPECT_EQ(raw.members[0].nameBytes, QByteArray("caf\xe9"));
}

TEST(DavMultistatus, DocumentsThatCannotBeUsedFailTheListing)
{
    // Each entity repeats the one below it several times, so the few characters of &c; would grow
    // to hundreds. The document has to fail rather than list the expanded name.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE D:multistatus [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<D:multistatus xmlns:D=\"DAV:\">"
        + response("/listing/&c;") + "</D:multistatus>";
    // Well formed, with 100 elements opened and 100 closed, so the nesting is what fails it; a
    // response without an href would merely be dropped.
    QByteArray deep = document(QByteArray("<D:response>").repeated(1) + QByteArray("<x>").repeated(100)
                               + QByteArray("</x>").repeated(100) + "</D:response>");
    const QByteArray cases[] = {
        laughs,
        deep,
        "<?xml version=\"1.0\"?><html><body>not dav</body></html>",
        "<D:multistatus xmlns:D=\"urn:not-dav\"></D:multistatus>",
        document(response("/listing/a") + "<D:response>"), // not well formed
        document(response("/listing/&undeclared;")),       // an unknown entity
        "",
    };
    for (const QByteArray& doc : cases) {
        SCOPED_TRACE(doc.left(120).toStdString());
        plat::Error error;
        EXPECT_FALSE(parse(doc, folderURL(), &error).has_value());
        // All these documents give the same error code, whether the XML is broken or it is sound
        // XML of another kind.
        EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kBadServerResponse))
            << error.description().toStdString();
    }
}

// The XML reader reads an unfinished comment, CDATA section or processing
// instruction again from its start with every piece of the reply: a part that
// runs on fails the listing once it passes the bound, instead of holding it
// for minutes. A long reply of short parts reads.
TEST(DavMultistatus, APartThatRunsOnFailsTheListing)
{
    // Twice the bound, so the part is too long by itself, whatever stands around it.
    const QByteArray run(2 * kMaxPartLength, 'x');
    struct Case
    {
        const char* what;
        QByteArray document;
    };
    const Case cases[] = {
        {"comment", document(self() + "<!--" + run + "-->")},
        {"CDATA section", document(self() + "<D:x><![CDATA[" + run + "]]></D:x>")},
        {"processing instruction", document(self() + "<?x " + run + "?>")},
        {"attribute", document(self() + "<D:x a=\"" + run + "\"/>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With the second size the whole document arrives in one call, so the bound must also hold
        // when no part is ever left unfinished between pieces.
        for (const qsizetype piece : {qsizetype(16 * 1024), c.document.size()}) {
            SCOPED_TRACE(piece);
            DavMultistatusReader reader(folderURL());
            for (qsizetype at = 0; at < c.document.size(); at += piece)
                reader.addData(QByteArrayView(c.document).sliced(at, std::min(piece, c.document.size() - at)));
            plat::Error error;
            // The loop keeps adding after the bound is passed and looks at no result; the failure
            // is collected here.
            EXPECT_FALSE(reader.finish(&error).has_value());
            EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kBadServerResponse))
                << error.description().toStdString();
        }
    }

    // Three times the bound in total, but made of short parts: the bound is on one part, not on
    // the reply.
    QByteArray many = self();
    for (int i = 0; many.size() < 3 * kMaxPartLength; ++i)
        many += response("/listing/file-" + QByteArray::number(i), "<D:getcontentlength>5</D:getcontentlength>");
    plat::Error error;
    const auto entries = parse(document(many), folderURL(), &error);
    ASSERT_TRUE(entries.has_value()) << error.description().toStdString();
    // A response here takes about 180 bytes, so 10000 of them need about 1.8 MB. The count holds
    // only while kMaxPartLength is well above 600 kB.
    EXPECT_GT(entries->size(), 10000);
}

TEST(DavMultistatus, EntriesWithUnusableValuesAreDroppedAndOddDatesLeftOut)
{
    struct Case
    {
        const char* what;
        QByteArray response;
        // True expects one member and no reason, false no member and exactly one reason.
        bool kept;
    };
    // One character over the bound, the shortest text that must be refused.
    const QByteArray longText(kMaxTextLength + 1, 'x');
    // A bad length drops a file's entry, but a bad date is only left out. A collection's length is
    // not looked at, so -1 there does no harm while -5 on a file does. 99999999999999999999 is
    // above 9223372036854775807, the largest signed 64-bit value.
    const Case cases[] = {
        {"a negative length", response("/listing/e", "<D:getcontentlength>-5</D:getcontentlength>"), false},
        {"a length that is no number", response("/listing/e", "<D:getcontentlength>12kB</D:getcontentlength>"), false},
        {"a length beyond 64 bits",
         response("/listing/e", "<D:getcontentlength>99999999999999999999</D:getcontentlength>"), false},
        {"an over-long href", response("/listing/" + longText), false},
        {"an over-long value", response("/listing/e", "<D:getlastmodified>" + longText + "</D:getlastmodified>"),
         false},
        {"a failed response",
         "<D:response><D:href>/listing/e</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>", false},
        {"no href", "<D:response><D:propstat><D:prop/><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>",
         false},
        {"no properties at all", "<D:response><D:href>/listing/e</D:href></D:response>", true},
        {"an impossible date",
         response("/listing/e", "<D:getlastmodified>Mon, 30 Feb 2026 10:00:00 GMT</D:getlastmodified>"
                                "<D:creationdate>2026-13-01T00:00:00Z</D:creationdate>"),
         true},
        {"a collection's length",
         response("/listing/e", "<D:resourcetype><D:collection/></D:resourcetype>"
                                "<D:getcontentlength>-1</D:getcontentlength>"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Listed result = listed(document(self() + c.response));
        EXPECT_EQ(result.members.size(), c.kept ? 1 : 0);
        EXPECT_EQ(result.dropped.size(), c.kept ? 0 : 1);
        if (c.kept && !result.members.isEmpty()) {
            // These three hold for each kept case because none gives a usable date or a file
            // length. A new kept case that does needs its own expectations.
            EXPECT_FALSE(result.members[0].item.modificationDate.isValid());
            EXPECT_FALSE(result.members[0].item.creationDate.isValid());
            EXPECT_EQ(result.members[0].item.contentLength, 0);
        }
    }
    // A property given twice counts once, the first time; values in a
    // propstat the server marks as failed are no values.
    const Listed result = listed(document(
        "<D:response><D:href>/listing/f</D:href>"
        "<D:propstat><D:prop><D:getcontentlength>7</D:getcontentlength></D:prop><D:status>HTTP/1.1 404 Not "
        "Found</D:status></D:propstat>"
        "<D:propstat><D:prop><D:getcontentlength>3</D:getcontentlength><D:getcontentlength>4</D:getcontentlength>"
        "<D:resourcetype/></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"));
    ASSERT_EQ(result.members.size(), 1);
    // The 7 sits in the propstat marked 404 and the 4 comes second in the good one, which leaves
    // 3.
    EXPECT_EQ(result.members[0].item.contentLength, 3);
}

TEST(DavMultistatus, AReplyReadInPiecesGivesWhatItGivesWhole)
{
    // A listing parses while the reply arrives, split wherever the network
    // splits it; a document must not pass in pieces and fail whole (or the
    // reverse). Trailing bytes after the last tag are where the two part:
    // whole, the XML reader sees them; in pieces, it may call the document
    // ended first.
    const QByteArray body = document(self() + response("/listing/a%C3%A9", "<D:getcontentlength>5</D:getcontentlength>")
                                     + response("/listing/sub/", "<D:resourcetype><D:collection/></D:resourcetype>"));
    struct Case
    {
        const char* what;
        QByteArray document;
        // The verdict expected both when read whole and for each piece size.
        bool usable;
    };
    // The byte 0xE1 must be followed by continuation bytes, and a second 0xE1 is none, so the
    // document itself is unreadable. That differs from an escaped %E9, which is plain ASCII in the
    // XML and keeps its entry. Cutting three bytes leaves the last closing tag unfinished.
    const Case cases[] = {
        {"Apache", replyFile("apache-depth1.xml"), true},
        {"nginx", replyFile("nginx-depth1.xml"), true},
        {"blank after the end", body + " \r\n\t", true},
        {"text after the end", body + "junk", false},
        {"an element after the end", body + "<D:multistatus/>", false},
        {"bytes that are no UTF-8 after the end", body + "\xe1\xe1", false},
        {"bytes that are no UTF-8 in a name", document(response("/listing/a\xe1\xe1")), false},
        {"cut short", body.left(body.size() - 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Error error;
        const auto whole = parse(c.document, folderURL(), &error);
        EXPECT_EQ(whole.has_value(), c.usable) << error.description().toStdString();
        // Size 1 puts a break between any two bytes, so tags, numbers and line ends are all split
        // somewhere.
        for (const qsizetype piece : {1, 2, 7, 100}) {
            SCOPED_TRACE(piece);
            DavMultistatusReader reader(folderURL());
            // The last piece may be short, and sliced must not reach past the end: 250 bytes in
            // pieces of 100 go in as 100, 100 and 50.
            for (qsizetype at = 0; at < c.document.size(); at += piece)
                reader.addData(QByteArrayView(c.document).sliced(at, std::min(piece, c.document.size() - at)));
            plat::Error pieceError;
            const auto pieces = reader.finish(&pieceError);
            // An ASSERT, since the lines below dereference the result.
            ASSERT_EQ(pieces.has_value(), c.usable) << pieceError.description().toStdString();
            if (!pieces) {
                EXPECT_TRUE(pieceError.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kBadServerResponse));
                continue;
            }
            // The sizes must match before the loop reads both lists by the same index.
            ASSERT_EQ(pieces->size(), whole->size());
            for (qsizetype i = 0; i < pieces->size(); ++i) {
                EXPECT_EQ(pieces->at(i).href, whole->at(i).href);
                EXPECT_EQ(pieces->at(i).contentLength, whole->at(i).contentLength);
                EXPECT_EQ(pieces->at(i).collection, whole->at(i).collection);
                EXPECT_EQ(pieces->at(i).modificationDate, whole->at(i).modificationDate);
            }
        }
    }
}

TEST(DavMultistatus, Dates)
{
    const QDateTime noon(QDate(2026, 12, 12), QTime(12, 0), QTimeZone::utc());
    // Only the form with seconds and GMT is read; UTC in its place gives no date. A day the month
    // lacks, such as 31 April, is refused and not moved to 1 May.
    const std::pair<const char*, QDateTime> httpDates[] = {
        {"Sat, 12 Dec 2026 12:00:00 GMT", noon},        {"Sat, 12 Dec 2026 12:00:00 UTC", QDateTime()},
        {"Sat, 12 Dec 2026 12:00 GMT", QDateTime()},    {"Sat, 31 Apr 2026 12:00:00 GMT", QDateTime()},
        {"Sat, 12 Foo 2026 12:00:00 GMT", QDateTime()}, {"Sat, 12 Dec 2026 25:00:00 GMT", QDateTime()},
        {"Sat, 1x Dec 2026 12:00:00 GMT", QDateTime()}, {"", QDateTime()},
    };
    for (const auto& [text, expected] : httpDates)
        EXPECT_EQ(parseHttpDate(QString::fromLatin1(text)), expected) << text;
    // An offset is taken off: 13:00 at +01:00 is 12:00 UTC. Without an offset or Z the moment is
    // unknown, so there is no date. The letters T and Z may be lower case, and .250 adds 250
    // milliseconds.
    const std::pair<const char*, QDateTime> isoDates[] = {
        {"2026-12-12T12:00:00Z", noon},       {"2026-12-12t12:00:00z", noon},
        {"2026-12-12T13:00:00+01:00", noon},  {"2026-12-12T12:00:00.250Z", noon.addMSecs(250)},
        {"2026-12-12T12:00:00", QDateTime()}, {"2026-02-30T12:00:00Z", QDateTime()},
        {"12 Dec 2026", QDateTime()},
    };
    // QDateTime compares moments, so a result kept in another offset still equals noon in UTC.
    for (const auto& [text, expected] : isoDates)
        EXPECT_EQ(parseRfc3339Date(QString::fromLatin1(text)), expected) << text;
}

} // namespace
