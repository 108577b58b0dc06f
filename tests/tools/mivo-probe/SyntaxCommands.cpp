/*
 * Two probe commands that load a file through the viewer's own document class and print
 * tab-separated answers about its text: the coloured runs of one, the search hits of the other.
 * Both first check argv[1], then parse their options into locals and answer 2 with a usage line
 * when those don't fit. After that both load the file with readDocument, and a load failure goes
 * to fsop::fail. A file without a definition or a search without a hit is an answer, so the status
 * stays 0.
 */
#include "SyntaxCommands.h"

#include "mivo-fsop/ToolOutput.h"

#include "app/editor/MivFileContentController.h"
#include "app/editor/MivTextFinder.h"
#include "app/editor/syntax/MivSyntaxDefinitionSet.h"
#include "app/editor/syntax/MivSyntaxPass.h"
#include "platform/Error.h"
#include "mivo-fsop/ToolArguments.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QByteArray>
#include <QStringList>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// Null when the file can't be loaded, with the reason left in error, so callers test the pointer
// first. The type is fixed as plain text whatever the suffix; syntaxCommand picks the definition
// from the path instead.
std::unique_ptr<MivFileContentController> readDocument(const QString& path, plat::Error* error)
{
    return MivFileContentController::create(plat::Path::toFileQUrl(path), QStringLiteral("public.plain-text"), error);
}

} // namespace

int syntaxCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "syntax") != 0)
        return -1;
    const char* usage = "usage: mivo-probe syntax [--defs DIR]... [--dark] FILE\n";
    QStringList folders;
    bool dark = false;
    const char* file = nullptr;
    for (int i = 2; i < argc; ++i) {
        // A trailing --defs with no folder fails the i + 1 test and, starting with a dash, ends in
        // the usage branch. So does a second file name.
        if (std::strcmp(argv[i], "--defs") == 0 && i + 1 < argc)
            folders << fsop::fromArgument(argv[++i]);
        else if (std::strcmp(argv[i], "--dark") == 0)
            dark = true;
        else if (!file && argv[i][0] != '-')
            file = argv[i];
        else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (!file) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QString path = fsop::fromArgument(file);
    plat::Error error;
    const auto document = readDocument(path, &error);
    if (!document)
        return fsop::fail(error.localizedDescription());
    // Folders given with --defs replace the standard ones rather than adding to them.
    const MivSyntaxDefinitionSet set(folders.isEmpty() ? MivSyntaxDefinitionSet::standardFolders() : folders, dark);
    const auto definition = set.definitionForPath(path);
    fsop::print(QStringLiteral("definition\t%1").arg(definition ? definition->name() : QStringLiteral("none")));
    if (!definition)
        return 0;
    const QString text = document->text();
    for (const MivSyntaxRun& run : MivSyntaxPass::colour(*definition, text)) {
        // A mark without a component still prints its run, with an empty third field, so each
        // record keeps three fields. The name is the last arg(), so a percent sign and digit
        // inside it are not taken for a placeholder.
        const MivSyntaxComponent* component = definition->componentOfMark(run.mark);
        fsop::print(
            QStringLiteral("%1\t%2\t%3").arg(run.start).arg(run.length).arg(component ? component->name() : QString()));
    }
    return 0;
}

int findTextCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "find-text") != 0)
        return -1;
    const char* usage =
        "usage: mivo-probe find-text --pattern P [--whole] [--regex] [--case] [--backwards] [--repeat N] FILE\n";
    MivTextFinder::Options options;
    bool backwards = false;
    QString pattern;
    // Kept apart from the pattern so that an empty --pattern counts as given.
    bool hasPattern = false;
    long repeat = 1;
    const char* file = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pattern") == 0 && i + 1 < argc) {
            pattern = QString::fromUtf8(argv[++i]);
            hasPattern = true;
        } else if (std::strcmp(argv[i], "--whole") == 0) {
            options.wholeWords = true;
        } else if (std::strcmp(argv[i], "--regex") == 0) {
            options.regexp = true;
        } else if (std::strcmp(argv[i], "--case") == 0) {
            options.caseSensitive = true;
        } else if (std::strcmp(argv[i], "--backwards") == 0) {
            backwards = true;
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            char* end = nullptr;
            repeat = std::strtol(argv[++i], &end, 10);
            // strtol stops at the first character it can't use: "3x" leaves end at the x and is
            // refused, while "0", "-2" and an empty value fail the lower bound.
            if (!end || *end || repeat < 1) {
                std::fputs(usage, stderr);
                return 2;
            }
        } else if (!file && argv[i][0] != '-') {
            file = argv[i];
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (!file || !hasPattern) {
        std::fputs(usage, stderr);
        return 2;
    }
    plat::Error error;
    const auto document = readDocument(fsop::fromArgument(file), &error);
    if (!document)
        return fsop::fail(error.localizedDescription());
    const QString text = document->text();
    MivTextFinder finder;
    finder.setBackward(backwards);
    // Prepared once, outside the loop: the text passed in stays the same, so it is the finder's
    // own state that carries one request on to the next.
    finder.prepare(pattern, options, document->stringEncoding());
    for (long i = 0; i < repeat; ++i) {
        const MivTextFinder::Range range = finder.searchForContent(text);
        // A miss doesn't end the loop: --repeat 3 prints three lines whatever is found.
        fsop::print(range.found() ? QStringLiteral("%1\t%2").arg(range.location).arg(range.length)
                                  : QStringLiteral("not found"));
    }
    return 0;
}
