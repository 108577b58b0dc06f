// The bytes of a LIST or MLSD reply as a server may send them: the listing
// parser never crashes, each step consumes at least one byte until the end
// and never reads beyond it, and no entry it answers has a name that is
// empty, "." or "..", or holds "/", NUL, CR or LF, nor a negative size. The
// MLSD reader keeps the same rule for its names, and the times it reads
// from its facts are the ones the strict date reader gives. The LIST
// reader, fed the reply in pieces of every size up to the second byte's
// value, hands on the very lines and entries the parser reads of the whole
// reply; given a marker, the very lines before the first that holds it,
// holding back the rest whole. The first byte picks the moment that dates with a time of day are
// placed around.

#include "FuzzSupport.h"

#include "FileData/NetFileData/FtpListParser.h"
#include "FileData/NetFileData/FtpListReader.h"
#include "FileData/NetFileData/FtpMlsdFacts.h"
#include "FileData/NetFileData/FtpMlsdReader.h"
#include "platform/DateFormat.h"

#include <QTimeZone>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool hostileName(const QByteArray& name)
{
    return name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0')
        || name.contains('\r') || name.contains('\n');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Around the turn of a year, in a leap year and not.
    const QDateTime now(QDate(2023 + (data[0] & 3), 1 + (data[0] >> 4) % 12, 28), QTime(23, 59), QTimeZone::utc());
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const FtpListParser parser(now);
    // Each line as read: its bytes and the entry's name, or why none.
    std::vector<std::string> whole;
    // Where the line that first holds the marker below begins, if one does.
    constexpr QByteArrayView kMarker = "m.";
    qsizetype firstMarked = -1;
    size_t linesBeforeMarked = 0;
    const auto describe = [](QByteArrayView line, const FtpListParser::Step& step) {
        return line.toByteArray().toStdString() + '\0'
               + (step.entry     ? step.entry->name.toStdString()
                  : step.refused ? "(refused)"
                                 : "(nothing)");
    };
    qsizetype offset = 0;
    for (;;) {
        const FtpListParser::Step step = parser.parse(bytes, offset);
        if (step.consumed >= 1 && offset + step.consumed <= bytes.size()) {
            const QByteArrayView line = QByteArrayView(bytes).sliced(offset, step.consumed);
            if (firstMarked < 0 && line.indexOf(kMarker) >= 0) {
                firstMarked = offset;
                linesBeforeMarked = whole.size();
            }
            whole.push_back(describe(line, step));
        }
        if (step.consumed < 1) {
            if (offset < bytes.size())
                fuzz::fail("a step before the end consumes at least one byte", {std::to_string(offset)});
            break;
        }
        if (offset + step.consumed > bytes.size())
            fuzz::fail("a step never consumes beyond the end", {std::to_string(offset), std::to_string(step.consumed)});
        if (step.entry) {
            if (hostileName(step.entry->name))
                fuzz::fail("no entry has a hostile name", {fuzz::show(step.entry->name)});
            if (step.entry->size < 0)
                fuzz::fail("sizes are not negative", {std::to_string(step.entry->size)});
            if (!step.entry->modDate.isValid())
                fuzz::fail("every entry has a date", {fuzz::show(step.entry->name)});
            if (step.entry->link.contains('\0') || step.entry->link.contains('\n'))
                fuzz::fail("a link target holds no NUL or line end", {fuzz::show(step.entry->link)});
        }
        offset += step.consumed;
    }

    const qsizetype pieceSize = bytes.isEmpty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]);
    std::vector<std::string> inPieces;
    FtpListReader reader(
        parser, [&](QByteArrayView line, FtpListParser::Step& step) { inPieces.push_back(describe(line, step)); });
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        reader.add(QByteArrayView(bytes).sliced(at, std::min(pieceSize, bytes.size() - at)));
    if (!reader.finish().isEmpty())
        fuzz::fail("a reader without a marker holds nothing back", {});
    if (inPieces != whole)
        fuzz::fail("the LIST reply read in pieces reads as whole", {std::to_string(pieceSize)});
    // With a marker, the lines before the first that holds it are read and
    // the rest comes back whole, however the pieces fell.
    std::vector<std::string> beforeMarker;
    FtpListReader markedReader(
        parser, [&](QByteArrayView line, FtpListParser::Step& step) { beforeMarker.push_back(describe(line, step)); },
        kMarker.toByteArray());
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        markedReader.add(QByteArrayView(bytes).sliced(at, std::min(pieceSize, bytes.size() - at)));
    const QByteArray heldBack = markedReader.finish();
    const auto expectedBefore = whole.begin() + std::ptrdiff_t(firstMarked < 0 ? whole.size() : linesBeforeMarked);
    if (!std::equal(beforeMarker.begin(), beforeMarker.end(), whole.begin(), expectedBefore))
        fuzz::fail("a reader with a marker reads the lines before the first that holds it",
                   {std::to_string(pieceSize)});
    if (heldBack != (firstMarked < 0 ? QByteArray() : bytes.sliced(firstMarked)))
        fuzz::fail("a reader with a marker holds back the rest from its line", {std::to_string(pieceSize)});

    static const plat::DateFormat strict(QStringLiteral("yyyyMMddHHmmss"), QStringLiteral("UTC"),
                                         QStringLiteral("en_US_POSIX"));
    const FtpFactsTable facts = parseMlsdFacts(bytes);
    // Read in pieces into a table made with room beforehand (fewer entries
    // than the reply or more), the reply gives the same facts.
    FtpMlsdReader mlsdReader;
    mlsdReader.reserve(pieceSize, 4 * pieceSize);
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        mlsdReader.add(QByteArrayView(bytes).sliced(at, std::min(pieceSize, bytes.size() - at)));
    const FtpFactsTable factsInPieces = mlsdReader.finish();
    if (factsInPieces.names() != facts.names())
        fuzz::fail("the MLSD reply read in pieces names what it names whole", {std::to_string(pieceSize)});
    for (const QByteArray& name : facts.names()) {
        if (hostileName(name))
            fuzz::fail("no MLSD name is hostile", {fuzz::show(name)});
        const std::optional<FtpFacts> found = facts.find(name);
        const std::optional<FtpFacts> foundInPieces = factsInPieces.find(name);
        if (!found || !foundInPieces)
            fuzz::fail("every MLSD name finds its facts", {fuzz::show(name)});
        if (found->modify != foundInPieces->modify || found->create != foundInPieces->create)
            fuzz::fail("the MLSD reply read in pieces gives each name the facts it gives whole", {fuzz::show(name)});
    }
    // The facts' times are read from the reply's bytes, lower-cased.
    const QByteArrayView value = QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 40));
    const QDateTime read = mlsdFactTime(value);
    const QDateTime expected = strict.parse(QString::fromLatin1(value).toLower());
    if (read.isValid() != expected.isValid() || (read.isValid() && read != expected))
        fuzz::fail("an MLSD time reads as the strict date reader reads it", {fuzz::show(value.toByteArray())});
    return 0;
}
