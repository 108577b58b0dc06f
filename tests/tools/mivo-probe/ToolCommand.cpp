/*
 * Shows what a user tool would start, given a definition and two panels described on the command
 * line. The options fill a MivToolDef and two PanelArguments, which become panel selections;
 * MivToolRunner expands the parameters against them and may refuse, and otherwise MivExec prepares
 * the processes whose elements are printed. With --run the same definition and selections then go
 * through executeDefAction, separately from the processes printed before.
 */
#include "ToolCommand.h"

#include "mivo-fsop/ToolOutput.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivTaskLaunchException.h"
#include "app/tools/MivToolRunner.h"
#include "platform/Error.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/Process.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace probe {

namespace {

int usage()
{
    std::fputs("usage: mivo-probe tool --mode M --path P [--param T]... --source-dir D [--source-marked NAME]...\n"
               "                       [--source-cursor NAME] --target-dir D [--target-marked NAME]...\n"
               "                       [--target-cursor NAME] [--run]\n",
               stderr);
    return 2;
}

QString text(const char* argument) { return plat::Path::fromNative(QByteArray(argument)); }

// One record a line, whatever the element holds.
QString escaped(const QString& element)
{
    QString out;
    out.reserve(element.size());
    // One pass over the input, so added backslashes are not escaped again. Doubling the backslash
    // keeps a typed backslash followed by t distinct from a real tab, which comes out with a
    // single backslash.
    for (const QChar c : element) {
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

// One panel as the options describe it. The folder must be set before selection() is called, since
// it is dereferenced there unchecked; toolCommand answers with usage first when it is absent.
struct PanelArguments
{
    std::optional<QString> folder;
    QStringList marked;
    std::optional<QString> cursor;

    // What the panel's placeholders read: the marked items, else the item
    // under the cursor unless it is the parent-folder row.
    MivToolPanelSelection selection() const
    {
        MivToolPanelSelection panel;
        panel.context = MivFileDataManager::makeInstanceForString(*folder, true);
        QStringList names = marked;
        if (names.isEmpty() && cursor && *cursor != QLatin1String(".."))
            names << *cursor;
        for (const QString& name : names) {
            // Names are taken relative to the panel's folder. One that yields no item is left out
            // without a message, so the selection can be shorter than the list of marks, or empty.
            if (MivFileDataPtr item = MivFileDataManager::makeInstanceForString(
                    plat::PathString::appendingPathComponent(*folder, name), true))
                panel.selected << item;
        }
        return panel;
    }
};

void printNotStarted(const QString& reason)
{
    fsop::print(QStringLiteral("not-started"));
    fsop::print(QStringLiteral("reason\t%1").arg(escaped(reason)));
}

} // namespace

int toolCommand(int argc, char** argv)
{
    MivToolDef def;
    def.name = QStringLiteral("probe");
    std::optional<qint32> mode;
    std::optional<QString> path;
    PanelArguments source;
    PanelArguments target;
    bool run = false;
    // Starts at 2 because main has already matched argv[1]; this command doesn't check the name
    // again or answer -1.
    for (int i = 2; i < argc; ++i) {
        const char* option = argv[i];
        // The one option without a value, so it is handled before the check below, which would
        // otherwise refuse it as the last argument.
        if (std::strcmp(option, "--run") == 0) {
            run = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        // The value is consumed before the option is recognised and may start with a dash: --param
        // --run adds the parameter "--run" and doesn't set run.
        const QString value = text(argv[++i]);
        if (std::strcmp(option, "--mode") == 0) {
            bool ok = false;
            mode = value.toInt(&ok);
            if (!ok)
                return usage();
        } else if (std::strcmp(option, "--path") == 0) {
            path = value;
        } else if (std::strcmp(option, "--param") == 0) {
            // Parameters add up in command-line order, whereas a repeated --path or --mode
            // replaces the earlier one.
            def.params->append(MivToolParamDef{value});
        } else if (std::strcmp(option, "--source-dir") == 0) {
            source.folder = value;
        } else if (std::strcmp(option, "--source-marked") == 0) {
            source.marked << value;
        } else if (std::strcmp(option, "--source-cursor") == 0) {
            source.cursor = value;
        } else if (std::strcmp(option, "--target-dir") == 0) {
            target.folder = value;
        } else if (std::strcmp(option, "--target-marked") == 0) {
            target.marked << value;
        } else if (std::strcmp(option, "--target-cursor") == 0) {
            target.cursor = value;
        } else {
            return usage();
        }
    }
    // Tests presence, not content, so mode 0 and an empty path count as given. The dereferences
    // below rely on this check.
    if (!mode || !path || !source.folder || !target.folder)
        return usage();
    def.runAsOption = *mode;
    def.path = *path;
    const MivToolPanelSelection sourcePanel = source.selection();
    const MivToolPanelSelection targetPanel = target.selection();

    // The launcher's own answer of what would start.
    const MivToolArguments arguments = MivToolRunner::expandedArguments(def, sourcePanel, targetPanel);
    std::vector<std::shared_ptr<plat::Process>> processes;
    // After a refusal MivExec is not asked, processes stays empty and the printing loop has
    // nothing to do.
    if (const std::optional<QString> refused = MivToolRunner::refusal(arguments)) {
        printNotStarted(*refused);
    } else {
        try {
            plat::Error missing;
            // Nothing to start is reported in two ways, an empty list with the reason in missing
            // or an exception carrying its own error; both end as a not-started record. The
            // processes returned are only read here, not started.
            processes = MivExec::prepareTaskWithLaunchPath(def.path, &arguments.params, def.runAsOption, &missing,
                                                           &arguments.shellArguments);
            if (processes.empty())
                printNotStarted(missing.localizedDescription());
        } catch (const MivTaskLaunchException& e) {
            printNotStarted(e.error().localizedDescription());
        }
    }
    for (std::size_t i = 0; i < processes.size(); ++i) {
        // A separator goes between processes, not after the last: three processes give two "next"
        // lines.
        if (i > 0)
            fsop::print(QStringLiteral("next"));
        fsop::print(QStringLiteral("argv\t%1").arg(escaped(processes[i]->program())));
        for (const QString& argument : processes[i]->arguments())
            fsop::print(QStringLiteral("argv\t%1").arg(escaped(argument)));
    }

    if (run) {
        // Reached even after a not-started record. A null result prints no exit line, and the
        // tool's own status goes into the record while the probe still answers 0.
        if (const std::shared_ptr<plat::Process> started =
                MivToolRunner::executeDefAction(def, sourcePanel, targetPanel)) {
            // Waited for first, as the exit status has a meaning only once the process has ended.
            started->waitForExit();
            fsop::print(QStringLiteral("exit\t%1").arg(started->exitStatus()));
        }
    }
    return 0;
}

} // namespace probe
