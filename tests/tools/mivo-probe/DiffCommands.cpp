/*
 * Reads and decodes two files through the compare window's controller, diffs them and prints the
 * aligned sides, the whole left side before the right one. The diff list is tested for equality,
 * cleaned up in place and then built into two sides, in that order. A side that fails to load ends
 * the command before anything is compared.
 */
#include "DiffCommands.h"

#include "mivo-fsop/ToolOutput.h"

#include "app/editor/MivCompareAlignment.h"
#include "app/editor/MivFilesCompareWindowController.h"
#include "app/editor/MivTextDiff.h"
#include "mivo-fsop/ToolArguments.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QByteArray>

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void printSide(char tag, const MivCompareAlignment::Side& side)
{
    const QList<qsizetype> numbers = MivCompareAlignment::lineNumbers(side);
    const QStringList lines = side.text.split(QLatin1Char('\n'));
    // The text "a" plus a line feed splits into "a" and an empty part, and that last part is
    // dropped. With i > 0 a wholly empty side still gets its one row.
    for (qsizetype i = 0; i < lines.size() && i < numbers.size(); ++i) {
        // The empty line after a final line feed is no line of the file.
        if (i == lines.size() - 1 && lines[i].isEmpty() && i > 0)
            break;
        // The number and the text are filled in by one arg() call, so a "%2" or "%3" inside the
        // file's line is printed as it stands.
        fsop::print(QStringLiteral("%1\t%2\t%3")
                        .arg(QLatin1Char(tag))
                        .arg(numbers[i] > 0 ? QString::number(numbers[i]) : QStringLiteral("~"), lines[i]));
    }
}

} // namespace

int diffCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "diff") != 0)
        return -1;
    if (argc != 4) {
        std::fputs("usage: mivo-probe diff LEFT RIGHT\n", stderr);
        return 2;
    }
    const auto left = MivFilesCompareWindowController::dataFromFileURL(plat::Path::toFileQUrl(fsop::fromArgument(argv[2])));
    if (!left)
        return fsop::fail(QStringLiteral("%1 cannot be read or decoded").arg(QString::fromLocal8Bit(argv[2])));
    const auto right = MivFilesCompareWindowController::dataFromFileURL(plat::Path::toFileQUrl(fsop::fromArgument(argv[3])));
    if (!right)
        return fsop::fail(QStringLiteral("%1 cannot be read or decoded").arg(QString::fromLocal8Bit(argv[3])));
    MivTextDiff::Diffs diffs = MivTextDiff().diff(*left, *right);
    // Tested on the list as diff() gave it, before the clean-up below may rework it. The rows are
    // printed even after "same".
    if (diffs.size() == 1 && diffs.front().operation == MivTextDiff::Operation::Equal)
        fsop::print(QStringLiteral("same"));
    MivTextDiff::cleanupSemantic(diffs);
    const auto [leftSide, rightSide] = MivCompareAlignment::build(diffs);
    printSide('L', leftSide);
    printSide('R', rightSide);
    return 0;
}
