/*
 * Drives the program's file splitter and combiner from the command line. Both commands turn their
 * arguments into file items, check that these can be used, run the worker to its end and print
 * what it reports as tab-separated lines. Splitting first asks the dialog's own refusal check, so
 * a size the dialog would turn down creates nothing. Worker errors end in a failure through
 * fsop::fail, while refusals and warnings are ordinary output with status 0.
 */
#include "SplitCommands.h"

#include "mivo-fsop/ToolOutput.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/filetools/MivFileCombiner.h"
#include "app/filetools/MivFileSplitter.h"
#include "app/filetools/MivSplitCheckFile.h"
#include "app/filetools/MivSplittingConfigWindowController.h"
#include "platform/Error.h"
#include "mivo-fsop/ToolArguments.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QByteArray>

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

MivFileDataPtr itemFor(const QString& path)
{
    return MivFileDataManager::makeInstanceForURL(plat::Path::toFileQUrl(path), true);
}

// Accepts a unit by name or by its index, so "MB" and "2" both give 2. Names are case-sensitive,
// and "mb" or "22" gives -1, which the caller treats as a usage error.
int unitOf(const char* text)
{
    static const char* const names[] = {"bytes", "KB", "MB", "GB"};
    for (int unit = 0; unit < 4; ++unit) {
        if (std::strcmp(text, names[unit]) == 0 || (text[0] == char('0' + unit) && text[1] == '\0'))
            return unit;
    }
    return -1;
}

} // namespace

int splitCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "split") != 0)
        return -1;
    constexpr const char* kUsage = "usage: mivo-probe split --size N [--unit bytes|KB|MB|GB] SRC DESTDIR\n";
    qint64 units = -1;
    int unit = 0;
    QList<const char*> rest;
    for (int at = 2; at < argc; ++at) {
        if (std::strcmp(argv[at], "--size") == 0 && at + 1 < argc) {
            bool ok = false;
            // A size that is not a number becomes 0 and not -1. It therefore passes the usage
            // check below and is left to refusal(), just like "--size 0", while -1 still means
            // that no size was given.
            units = QByteArray(argv[++at]).toLongLong(&ok);
            if (!ok)
                units = 0;
        } else if (std::strcmp(argv[at], "--unit") == 0 && at + 1 < argc) {
            unit = unitOf(argv[++at]);
        } else {
            rest << argv[at];
        }
    }
    // An option without its value lands among the operands and is caught by the count of two.
    if (units < 0 || unit < 0 || rest.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const MivFileDataPtr source = itemFor(fsop::fromArgument(rest[0]));
    const MivFileDataPtr folder = itemFor(fsop::fromArgument(rest[1]));
    if (!source || !source->exists())
        return fsop::fail(QStringLiteral("%1: no such file").arg(QString::fromLocal8Bit(rest[0])));
    if (!folder || !folder->exists() || !folder->folder())
        return fsop::fail(QStringLiteral("%1: no such folder").arg(QString::fromLocal8Bit(rest[1])));
    const qint64 partSize = MivSplittingConfigWindowController::sizeValueOf(units, unit);
    // Both the source's size and the part size in bytes are needed, so this comes after the items
    // are known to exist. A refusal is a result, not a failure.
    const auto [message, info] = MivSplittingConfigWindowController::refusal(source->size(), partSize);
    if (!message.isEmpty()) {
        fsop::print(QStringLiteral("refused\t%1").arg(message));
        return 0;
    }
    MivFileSplitter splitter(source, folder, partSize);
    const MivFileSplitter::Result result = splitter.run();
    // Printed before the error is looked at, so the parts reported by a run that failed midway are
    // still listed.
    for (const MivFileSplitter::Part& part : result.parts)
        fsop::print(QStringLiteral("created\t%1\t%2").arg(part.name).arg(part.size));
    if (result.error)
        return fsop::fail(result.error.localizedDescription());
    const QString name = plat::PathString::lastPathComponent(source->pathKey());
    // The check file's name is worked out again from the source's name. The item is refreshed
    // before its size is read, since the splitter has just finished its run.
    const MivFileDataPtr check = folder->createChild(MivSplitCheckFile::checkFileName(name), false);
    check->refresh();
    fsop::print(QStringLiteral("created\t%1\t%2").arg(check->name()).arg(check->size()));
    return 0;
}

int combineCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "combine") != 0)
        return -1;
    if (argc != 3) {
        std::fputs("usage: mivo-probe combine PART\n", stderr);
        return 2;
    }
    const QString path = fsop::fromArgument(argv[2]);
    const MivFileDataPtr chosen = itemFor(path);
    const MivFileDataPtr folder = itemFor(plat::PathString::deletingLastPathComponent(path));
    // Only the folder is tested for existence. A part that is absent but can be made into an item
    // goes on to the combiner, which reports on it.
    if (!chosen || !folder || !folder->exists())
        return fsop::fail(QStringLiteral("%1: no such file").arg(QString::fromLocal8Bit(argv[2])));
    MivFileCombiner combiner(chosen, folder);
    const MivFileCombiner::Result result = combiner.run();
    if (result.error)
        return fsop::fail(result.error.localizedDescription());
    // The result line depends on the commit alone, so a run can print a result and a warning, or
    // only one of them.
    if (result.committed)
        fsop::print(QStringLiteral("result\t%1\t%2").arg(result.resultName).arg(result.written));
    // Line feeds in the message are written as a backslash and "n", which keeps the warning on one
    // output line.
    if (!result.errorMessage.isEmpty())
        fsop::print(QStringLiteral("warning\t%1")
                        .arg(QString(result.errorMessage).replace(QLatin1Char('\n'), QLatin1String("\\n"))));
    return 0;
}
