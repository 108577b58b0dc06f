// A saved-search file comes from anyone: whatever its query says, reading
// it gives a query or an error of the program's domain, never a crash or a
// hang; a query answers every entry, and the query written out again reads
// as one that answers the same.
//
// Input: the first byte chooses: 'P' the rest is the saved-search file
// (a property list), else the whole input is the query's text.

#include "FuzzSupport.h"

#include "app/search/MivSavedSearchQuery.h"
#include "app/search/MivSearchCriteria.h"
#include "app/search/MivSavedSearchData.h"
#include "platform/Error.h"

namespace {

const QDateTime kNow(QDate(2026, 6, 17), QTime(12, 0), Qt::UTC);

std::vector<MivSavedSearchFacts> entries()
{
    MivSavedSearchFacts report;
    report.name = QStringLiteral("Report-2026 caf\u00e9.txt");
    report.size = 1500;
    report.modified = QDateTime(QDate(2026, 6, 16), QTime(9, 30), Qt::UTC);
    report.created = QDateTime(QDate(2025, 1, 2), QTime(0, 0), Qt::UTC);
    MivSavedSearchFacts folder;
    folder.name = QStringLiteral("photos.jpg");
    folder.isFolder = true;
    folder.modified = kNow;
    MivSavedSearchFacts empty;
    empty.name = QStringLiteral("a");
    return {report, folder, empty};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<MivSavedSearchFacts> facts = entries();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString text;
    plat::Error error;
    if (bytes.startsWith('P')) {
        const auto contents = MivSavedSearchData::readContents(bytes.mid(1), &error);
        if (!contents) {
            if (error.code() != MivSearchCriteria::kInvalidPatternError)
                fuzz::fail("an unreadable file is told as such", {std::to_string(error.code())});
            return 0;
        }
        text = contents->rawQuery;
    } else {
        text = QString::fromUtf8(bytes);
    }
    const auto query = MivSavedSearchQuery::parse(text, kNow, &error);
    if (!query) {
        if (error.code() != MivSearchCriteria::kInvalidPatternError || error.localizedDescription().isEmpty())
            fuzz::fail("a refused query says why", {fuzz::show(text)});
        return 0;
    }
    const QString description = query->description();
    plat::Error again;
    const auto reread = MivSavedSearchQuery::parse(description, kNow, &again);
    if (!reread) {
        // Written out, a range is two comparisons in parentheses: a query at
        // the limits may pass them then.
        const QString why = again.localizedDescription();
        if (!why.contains(QStringLiteral("nesting deeper")) && !why.contains(QStringLiteral("longer than")))
            fuzz::fail("a query written out reads again", {fuzz::show(text), fuzz::show(description), fuzz::show(why)});
        return 0;
    }
    for (const MivSavedSearchFacts& entry : facts) {
        const bool matches = query->matches(entry);
        if (reread->matches(entry) != matches)
            fuzz::fail("a query written out answers the same", {fuzz::show(text), fuzz::show(description)});
        const MivSavedSearchQuery::Verdict byName = query->matchesName(entry.name);
        if (byName != MivSavedSearchQuery::Verdict::Unknown && (byName == MivSavedSearchQuery::Verdict::Yes) != matches)
            fuzz::fail("the name's verdict is the query's", {fuzz::show(text), fuzz::show(entry.name)});
    }
    return 0;
}
