/*
 * Fills a MivSearchCriteria from the arguments, runs the search window's controller on it without
 * a window and prints the results once the search has finished. The search reports through
 * signals: an event loop runs until searchFinished, and an optional second connection stops the
 * search early. Results are read from the controller only after that loop ends, so nothing is
 * printed while the search is still going. Wrong arguments end the command before a controller
 * exists.
 */
#include "SearchCommand.h"

#include "mivo-fsop/ToolOutput.h"

#include "app/plugins/MivPluginSource.h"
#include "app/search/MivSearchWindowController.h"
#include "app/settings/MivContext.h"
#include "platform/Path.h"

#include <QEventLoop>

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace probe {

namespace {

int usage()
{
    std::fputs("usage: mivo-probe search --start DIR [--pattern P] [--regex] [--name-case] [--depth N] [--text T]\n"
               "         [--text-regex] [--whole] [--case] [--not] [--encoding N] [--size N --unit U --op O]\n"
               "         [--older N --age-unit U] [--from ISO --to ISO] [--dup LIST] [--exclude TOKENS]...\n"
               "         [--archives] [--stop-after N]\n",
               stderr);
    return 2;
}

// For arguments that are file names or patterns on them, taken as native path bytes. The text to
// find is read as UTF-8 instead.
QString text(const char* argument) { return plat::Path::fromNative(QByteArray(argument)); }

// toLongLong reads base 10 and wants the whole argument to be a number, so "10k" and an empty
// argument both fail.
bool readNumber(const char* argument, qint64* value)
{
    bool ok = false;
    *value = QByteArray(argument).toLongLong(&ok);
    return ok;
}

void printLine(const QString& line)
{
    QByteArray bytes = plat::Path::toNative(line);
    bytes += '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

} // namespace

int searchCommand(int argc, char** argv)
{
    MivSearchCriteria criteria;
    qint64 stopAfter = -1;
    for (int i = 2; i < argc; ++i) {
        const char* option = argv[i];
        const bool hasValue = i + 1 < argc;
        qint64 number = 0;
        // Reads the argument after the option into a field of any numeric or enum type, cast from
        // qint64. The index moves on only on success; on failure the callers return the usage
        // error.
        auto numberArgument = [&](auto& field) {
            if (!hasValue || !readNumber(argv[i + 1], &number))
                return false;
            field = std::remove_reference_t<decltype(field)>(number);
            ++i;
            return true;
        };
        if (std::strcmp(option, "--regex") == 0) {
            criteria.patternIsRegex = true;
        } else if (std::strcmp(option, "--name-case") == 0) {
            criteria.nameCaseSensitive = true;
        } else if (std::strcmp(option, "--text-regex") == 0) {
            criteria.textIsRegex = true;
        } else if (std::strcmp(option, "--whole") == 0) {
            criteria.wholeWordsOnly = true;
        } else if (std::strcmp(option, "--case") == 0) {
            criteria.textCaseSensitive = true;
        } else if (std::strcmp(option, "--not") == 0) {
            criteria.notContains = true;
        } else if (std::strcmp(option, "--archives") == 0) {
            criteria.options.searchInArchives = true;
        } else if (!hasValue) {
            // The flags without a value are tested above this line, so they may stand last. From
            // here on argv[i + 1] exists, which the branches below rely on. An unknown option at
            // the end also stops here.
            return usage();
        } else if (std::strcmp(option, "--start") == 0) {
            criteria.startPath = text(argv[++i]);
        } else if (std::strcmp(option, "--pattern") == 0) {
            criteria.pattern = text(argv[++i]);
        } else if (std::strcmp(option, "--text") == 0) {
            // Giving --text also switches the content search on, in the way --size, --older,
            // --from and --to switch on their own checks.
            criteria.textToFindCheck = true;
            criteria.textToFind = QString::fromUtf8(argv[++i]);
        } else if (std::strcmp(option, "--from") == 0 || std::strcmp(option, "--to") == 0) {
            const QDateTime date = QDateTime::fromString(QString::fromUtf8(argv[i + 1]), Qt::ISODateWithMs);
            if (!date.isValid())
                return usage();
            (option[2] == 'f' ? criteria.fromDate : criteria.toDate) = date;
            criteria.options.checkDate = true;
            ++i;
        } else if (std::strcmp(option, "--dup") == 0) {
            criteria.options.checkDuplicates = true;
            // Empty parts are skipped, so "name,,size" sets two criteria. An unknown word is a
            // usage error, even after valid ones.
            for (const QString& kind : QString::fromUtf8(argv[++i]).split(u',', Qt::SkipEmptyParts)) {
                if (kind == QLatin1String("name"))
                    criteria.options.dupNameState = true;
                else if (kind == QLatin1String("size"))
                    criteria.options.dupSizeState = true;
                else if (kind == QLatin1String("contents"))
                    criteria.options.dupContentsState = true;
                else
                    return usage();
            }
        } else if (std::strcmp(option, "--exclude") == 0) {
            // Each --exclude adds one entry: "--exclude a,b --exclude c" gives two, the first with
            // two tokens. Unlike --dup, empty parts are kept.
            criteria.exclusions.emplace_back(text(argv[++i]).split(u','));
        } else if (std::strcmp(option, "--depth") == 0) {
            if (!numberArgument(criteria.depth))
                return usage();
        } else if (std::strcmp(option, "--encoding") == 0) {
            if (!numberArgument(criteria.encoding))
                return usage();
        } else if (std::strcmp(option, "--size") == 0) {
            if (!numberArgument(criteria.sizert))
                return usage();
            criteria.options.checkSize = true;
        } else if (std::strcmp(option, "--unit") == 0) {
            if (!numberArgument(criteria.sizeUnit))
                return usage();
        } else if (std::strcmp(option, "--op") == 0) {
            if (!numberArgument(criteria.sizeOperation))
                return usage();
        } else if (std::strcmp(option, "--older") == 0) {
            if (!numberArgument(criteria.oldert))
                return usage();
            criteria.options.checkOlder = true;
        } else if (std::strcmp(option, "--age-unit") == 0) {
            if (!numberArgument(criteria.ageUnit))
                return usage();
        } else if (std::strcmp(option, "--stop-after") == 0) {
            if (!numberArgument(stopAfter))
                return usage();
        } else {
            return usage();
        }
    }
    // The start folder is the one argument that must be given; the other fields keep the defaults
    // of MivSearchCriteria.
    if (criteria.startPath.isEmpty())
        return usage();
    if (criteria.options.searchInArchives) {
        // The archives are opened through the settings' plug-ins.
        MivPluginSource::registerWithSettings();
        // The plug-in list is asked for only for its effect, after the registration above, and
        // only if there is a settings context.
        if (MivContext::context())
            MivContext::context()->plugins();
    }

    MivSearchWindowController controller;
    QEventLoop loop;
    // Connected before the search starts. quit() acts only on a running loop, so searchFinished
    // has to arrive after exec() below has begun.
    QObject::connect(&controller, &MivSearchWindowController::searchFinished, &loop, &QEventLoop::quit);
    if (stopAfter >= 0) {
        QObject::connect(&controller, &MivSearchWindowController::resultsAdded, &controller, [&] {
            // N is a threshold and not a cap: the count is checked after results were added, so a
            // batch that goes from 3 to 8 with N at 5 stops the search with 8 held. With N at 0
            // the first batch stops it, and a negative N sets no limit.
            if (controller.results().size() >= stopAfter)
                controller.doStop();
        });
    }
    controller.doSearch(criteria);
    loop.exec();

    // A group prints its heading and then its members indented by a tab; a plain record is one
    // line. Members are taken one level deep.
    for (const MivSearchRecord& record : controller.results()) {
        if (!record.isGroup()) {
            printLine(record.pathKey);
            continue;
        }
        printLine(QStringLiteral("GROUP\t") + record.displayInfo);
        for (const MivSearchRecord& member : record.childrenData)
            printLine(u'\t' + member.pathKey);
    }
    printLine(controller.progressText());
    std::fflush(stdout);
    return 0;
}

} // namespace probe
