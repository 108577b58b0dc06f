// What the svn program prints, as a repository's names and messages may make
// it: the first byte picks the reader (status, info, log, progress lines),
// the first line is the queried path, the rest the output. Reading never
// crashes or hangs; status and info records lie at or under the queried
// path (no "." or ".." component), the path's own status record comes
// first, kinds stay within the status kinds, and every date kept is the
// repository's UTC form and reads as the moment it names.

#include "FuzzSupport.h"

#include "app/plugins/svn/MivSvnOutputLines.h"
#include "app/plugins/svn/MivSvnXmlReader.h"
#include "app/plugins/vcs/MivSvnLogEntry.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t which = input.byte() % 4;
    QString queried = fuzz::text(input.part());
    if (!queried.startsWith(QLatin1Char('/')))
        queried.prepend(QLatin1Char('/'));
    while (queried.size() > 1 && queried.endsWith(QLatin1Char('/')))
        queried.chop(1);
    const QByteArray document = input.rest();
    QString error;
    switch (which) {
    case 0:
        if (const auto records = MivSvnXmlReader::readStatus(document, queried, &error)) {
            for (qsizetype i = 0; i < records->size(); ++i) {
                const ISvnStatusPtr& record = records->at(i);
                FUZZ_CHECK(MivSvnXmlReader::isWithin(record->path(), queried), show(record->path()), show(queried));
                FUZZ_CHECK(i == 0 || record->path() != queried, show(record->path()));
                FUZZ_CHECK(record->textStatus() >= 0 && record->textStatus() <= 14,
                           std::to_string(record->textStatus()));
                FUZZ_CHECK(record->propStatus() >= 0 && record->propStatus() <= 14,
                           std::to_string(record->propStatus()));
            }
        } else {
            FUZZ_CHECK(!error.isEmpty(), std::string("a refusal without a reason"));
        }
        break;
    case 1:
        if (const auto infos = MivSvnXmlReader::readInfo(document, queried, &error)) {
            for (const MivSvnInfo& info : *infos) {
                FUZZ_CHECK(MivSvnXmlReader::isWithin(info.path, queried), show(info.path), show(queried));
                FUZZ_CHECK(info.lastChangedDate.isEmpty()
                               || MivSvnXmlReader::checkedDate(info.lastChangedDate) == info.lastChangedDate,
                           show(info.lastChangedDate));
            }
        }
        break;
    case 2:
        if (const auto entries = MivSvnXmlReader::readLog(document, &error)) {
            for (const MivSvnLogsData& entry : *entries) {
                FUZZ_CHECK(entry.revision >= 0, std::to_string(entry.revision));
                FUZZ_CHECK(entry.date.isEmpty() || MivSvnXmlReader::checkedDate(entry.date) == entry.date,
                           show(entry.date));
                FUZZ_CHECK(entry.message.size() <= MivSvnXmlReader::kMaxValueLength,
                           std::to_string(entry.message.size()));
                // The browser's date is the one the text names, to the second.
                const QDateTime date = MivSvnLogEntry::dateFromText(entry.date);
                FUZZ_CHECK(!date.isValid()
                               || date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) == entry.date.left(19),
                           show(entry.date));
            }
        }
        break;
    default: {
        const auto command = MivSvnOutputLines::Command(uint8_t(queried.size()) % 9);
        for (const ISvnNotificationPtr& notification : MivSvnOutputLines::parseOutput(command, document)) {
            FUZZ_CHECK(!notification->shortMessage().contains(QLatin1Char('\n')), show(notification->shortMessage()));
            FUZZ_CHECK(!notification->shortMessage().trimmed().isEmpty(), std::string("a blank line reported"));
        }
        break;
    }
    }
    return 0;
}
