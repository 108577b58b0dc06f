// A shell tool's parameters are typed by the user or come with imported
// settings; the names they refer to come from anywhere. Whatever the text
// holds, no name or path of the panels enters the command text the shell
// runs, what the expansion puts in for a placeholder leaves the shell
// reading the rest of the text as it would have read it around a plain
// word, a placeholder the quote scanner finds in arithmetic or a subscript
// is told as an evaluating place, and a value that fails the check
// (MivShellNameRule) is told when a place checks values.
//
// Input, a part a line: up to 16 parameters (raw bytes, read as the
// program reads names; "\u2424" stands for a line break in one); after a
// line "@names", the names of the files marked in a third panel, which
// stands in for the source panel. The program's path names a file: it is
// the shell's $0.
//
// Or, after a first line "@grammar", bytes that pick a tool's text from a
// grammar of bash's forms (builtins that take names, code or arithmetic,
// cuts, variables, loops, functions, here-documents, nested substitutions)
// and the names of the marked files from names that carry a marker command
// or assign PATH. The tool then runs, past the program's refusal, in the
// real /bin/bash, and the refusal is held against what bash did both ways:
// bash ran the marker or changed PATH, so the program refused; the program
// refused, while every placeholder stood in a plain place: a fault.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/tools/MivShellNameRule.h"
#include "app/tools/MivShellQuoteScanner.h"
#include "app/tools/MivToolParamExpander.h"
#include "app/tools/MivToolRunner.h"
#include "platform/Path.h"
#include "platform/Process.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// In every name and folder of the panels, never in the typed text.
constexpr char16_t kMarker = u'\u2603';
// Stands for a line break inside a parameter ("\n" ends one).
constexpr char16_t kLineBreak = u'\u2424';

const QLatin1String kPlaceholders[] = {
    QLatin1String("${source selected paths}"), QLatin1String("${source selected names}"),
    QLatin1String("${source context path}"),   QLatin1String("${target selected paths}"),
    QLatin1String("${target selected names}"), QLatin1String("${target context path}"),
};

MivToolPanelSelection g_source;
MivToolPanelSelection g_target;
QString g_names;
QString g_program;
QString g_oracle;

MivFileDataPtr make(const QString& path, bool folder)
{
    const QByteArray native = plat::Path::toNative(path);
    if (folder) {
        ::mkdir(native.constData(), 0700);
    } else {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    return MivFileDataManager::makeFreshInstanceForURL(plat::Path::toFileQUrl(path), true);
}

MivToolPanelSelection panel(const QString& folder, const QStringList& names)
{
    MivToolPanelSelection selection;
    selection.context = make(folder, true);
    for (const QString& name : names)
        selection.selected << make(folder + u'/' + name, false);
    return selection;
}

// The text as the shell would read it with a plain word in place of the
// program and of each placeholder.
MivShellQuoteScanner scanWithPlainWords(const QStringList& params)
{
    MivShellQuoteScanner scanner;
    scanner.wordInserted();
    // A blank after the program, then one between parameters.
    scanner.feed(u' ');
    for (qsizetype index = 0; index < params.size(); ++index) {
        const QString& param = params.at(index);
        if (index > 0)
            scanner.feed(u' ');
        for (qsizetype at = 0; at < param.size();) {
            bool placeholder = false;
            for (const QLatin1String text : kPlaceholders) {
                if (QStringView(param).mid(at).startsWith(text)) {
                    scanner.wordInserted();
                    at += text.size();
                    placeholder = true;
                    break;
                }
            }
            if (!placeholder)
                scanner.feed(param.at(at++));
        }
    }
    return scanner;
}

// The grammar: each form puts the placeholder "PH" into bash's text; plain
// forms only ever hand it on as a word.
struct Form
{
    const char* text;
    bool plain;
};
constexpr Form kForms[] = {
    {"echo PH", true},
    {"printf '%s\\n' \"PH\"", true},
    {"for f in PH; do echo \"$f\" \"${f%%.*}\" \"${f#*_}\" \"${f##*-}\" \"${f%.*}\" \"${f/a/b}\" \"${f:1}\"; done",
     true},
    {"v=\"PH\"; echo \"${v%.*}\" \"$v\"", true},
    {"case \"PH\" in *\\)*) echo paren;; *) echo other;; esac", true},
    {"cat <<< \"PH\"", true},
    {"cat <<E\nPH\nE\n", true},
    {"f() { echo \"$1\" \"$@\"; }; f PH", true},
    {"x=$(echo \"$(echo \"PH\")\"); echo \"$x\"", true},
    {"[ -e \"PH\" ] || echo none", true},
    {"test \"PH\" = x || echo other", true},
    {"[[ \"PH\" == x* ]] || echo other", true},
    {"while read -r l; do echo \"$l\"; done <<< \"PH\"", true},
    {"n=0; for f in PH; do n=$((n + 1)); done; echo $n", true},
    {"declare -A seen; test -v \"seen[PH]\" || echo unseen", false},
    {"test -v \"PH\" || echo unset", false},
    {"[[ -v PH ]] || echo unset", false},
    {"printf -v \"a[PH]\" x", false},
    {"read -r \"a[PH]\" <<< x", false},
    {"a=(); unset \"a[PH]\"", false},
    {"a=([PH]=1)", false},
    {"declare -a b=([\"PH\"]=1)", false},
    {"for f in PH; do declare -a \"${f%%.*}\"; done", false},
    {"for f in PH; do g() { local -a \"${f##*_}\"; }; g; done", false},
    {"for f in PH; do typeset -a \"${f% *}\"; done", false},
    {"for f in PH; do printf -v \"$f\" 0; done", false},
    {"for f in PH; do read -r \"$f\" <<< 0; done", false},
    {"for f in PH; do echo $(( f )); done", false},
    {"for f in PH; do echo \"${!f}\"; done", false},
    {"v=\"PH\"; echo \"${v@P}\"", false},
    {"for f in PH; do let \"x = f\"; done", false},
    {"[[ PH -eq 0 ]]", false},
    {"eval \"echo PH\"", false},
    {"bash -c 'echo \"$1\"' x PH", false},
    {"x=$(echo PH); declare -n r=\"$x\"; echo \"$r\"", false},
    {"mapfile -t \"a[PH]\" < /dev/null", false},
    {"getopts a \"PH\"", false},
};
// Names a file may have: markers in every shape bash could run them from,
// assignments to PATH, and names that only look alarming.
constexpr const char* kGrammarNames[] = {
    "a b",
    "photo 1.jpg",
    "invoice[$5].pdf",
    "cash[$].txt",
    "~$report.docx",
    "a=b.txt",
    "notes[v=2].txt",
    "backup_$(mark).tar.gz",
    "x`mark`.txt",
    "a[$(mark)]",
    "a[`mark`]",
    "a[PATH=0]",
    "PATH",
    "x[PATH=0]-y",
    "v=(case x in x) $(mark);; esac).tar.gz",
    "v=(${y:-)} $(mark))",
    "b_$(mark)-c",
    "[$(mark)]=1",
    "v=($(mark))",
    "a[i++]",
    "Song [Live at Rock's].ogg",
    "$(mark)",
    "x y[$(mark)]",
    "v=(<(mark))",
};

struct Generated
{
    QString text;
    bool plain = true;
};

Generated generate(fuzz::Input& input)
{
    Generated generated;
    const int forms = 1 + input.byte() % 3;
    for (int index = 0; index < forms; ++index) {
        const Form& form = kForms[input.byte() % std::size(kForms)];
        QString text = QString::fromUtf8(form.text);
        text.replace(QStringLiteral("PH"), QStringLiteral("${source selected names}"));
        // Nested once in a substitution, or a subshell, now and then.
        switch (input.byte() % 4) {
        case 1:
            text = QStringLiteral("echo \"$(%1\n)\"").arg(text);
            break;
        case 2:
            text = QStringLiteral("( %1\n)").arg(text);
            break;
        default:
            break;
        }
        generated.text += text + u'\n';
        generated.plain = generated.plain && form.plain;
    }
    return generated;
}

// Runs the tool past the refusal in the real bash; true when bash ran the
// marker or changed PATH.
bool bashRuns(const MivToolDef& def, const MivToolPanelSelection& source)
{
    fuzz::emptyFolder(plat::Path::toNative(g_oracle));
    const MivToolArguments arguments = MivToolRunner::expandedArguments(def, source, std::nullopt);
    const auto processes = MivExec::prepareTaskWithLaunchPath(def.path, &arguments.params, def.runAsOption, nullptr,
                                                              &arguments.shellArguments);
    if (processes.size() != 1)
        return false;
    processes.front()->setOutputMode(plat::Process::OutputMode::Discard);
    if (!processes.front()->start())
        return false;
    processes.front()->waitForExit();
    return QFile::exists(g_oracle + QStringLiteral("/ran"))
           || QFile::exists(g_oracle + QStringLiteral("/path-changed"));
}

int grammarInput(fuzz::Input& input)
{
    const Generated generated = generate(input);
    MivToolPanelSelection names;
    QList<QByteArray> made;
    const int count = 1 + input.byte() % 3;
    for (int index = 0; index < count; ++index) {
        const QString name = QString::fromUtf8(kGrammarNames[input.byte() % std::size(kGrammarNames)]);
        const QString path = g_names + u'/' + name;
        if (made.contains(plat::Path::toNative(path)))
            continue;
        names.selected << make(path, false);
        made << plat::Path::toNative(path);
    }
    const auto removeNames = qScopeGuard([&] {
        for (const QByteArray& path : made)
            ::unlink(path.constData());
    });
    MivToolDef def;
    def.name = QStringLiteral("grammar");
    def.path = QStringLiteral("cd");
    def.runAsOption = MivToolRunner::kShellMode;
    def.params = QList<MivToolParamDef>{
        MivToolParamDef{
            QStringLiteral("'%1' || exit; mark() { : >> ran; }; mivo_p=$PATH; exec >/dev/null 2>&1\n").arg(g_oracle)},
        MivToolParamDef{generated.text},
        MivToolParamDef{QStringLiteral("\n[ \"$PATH\" = \"$mivo_p\" ] || : >> path-changed")},
    };
    const MivToolArguments arguments = MivToolRunner::expandedArguments(def, names, std::nullopt);
    const bool refused = MivToolRunner::refusal(arguments).has_value();
    FUZZ_CHECK(!refused || !generated.plain, "refused a tool whose placeholders are all plain words",
               fuzz::show(generated.text));
    if (!refused)
        FUZZ_CHECK(!bashRuns(def, names), "bash ran a name's code in a tool the program starts",
                   fuzz::show(generated.text));
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    const QString root = plat::Path::fromNative(fuzz::privateFolder("tool-params"));
    const QString marker(QChar{kMarker});
    make(root + QStringLiteral("/s"), true);
    make(root + QStringLiteral("/t"), true);
    g_source = panel(root + QStringLiteral("/s/") + marker + QStringLiteral("$(touch x)'\"`"),
                     {marker + QStringLiteral("a b"), marker + QStringLiteral("'\n#${source selected names}"),
                      marker + plat::Path::fromNative(QByteArray("\xFF\\"))});
    g_target = panel(root + QStringLiteral("/t/") + marker + QStringLiteral("}\")"), {});
    g_names = root + QStringLiteral("/n") + marker;
    make(g_names, true);
    g_program = root + QStringLiteral("/program");
    make(g_program, false);
    g_oracle = root + QStringLiteral("/bash");
    make(g_oracle, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    if (QByteArrayView(data, qsizetype(size)).startsWith("@grammar\n")) {
        input.part();
        return grammarInput(input);
    }
    QStringList params;
    bool named = false;
    while (!input.atEnd() && params.size() < 16) {
        const QByteArray part = input.part();
        if (part == "@names") {
            named = true;
            break;
        }
        params << fuzz::text(part).remove(QChar{kMarker}).replace(QChar{kLineBreak}, u'\n');
    }
    // Names a file may have, each made and marked; the panel's folder holds
    // the marker, so its paths are found in the command text too.
    MivToolPanelSelection names;
    QList<QByteArray> made;
    while (named && !input.atEnd() && names.selected.size() < 8) {
        const QByteArray name = input.part();
        if (name.isEmpty() || name.size() > 255 || name == "." || name == ".." || name.contains('/')
            || name.contains('\0'))
            continue;
        const QString path = g_names + u'/' + fuzz::text(name);
        names.selected << make(path, false);
        made << plat::Path::toNative(path);
    }
    const auto removeNames = qScopeGuard([&] {
        for (const QByteArray& path : made)
            ::unlink(path.constData());
    });
    const std::optional<MivToolPanelSelection>& source = named ? std::optional(names) : g_source;

    const QString program = MivExec::loginShellProgram(g_program);
    const MivToolArguments arguments = MivToolParamExpander::expandForShell(program, params, source, g_target);
    FUZZ_CHECK(arguments.params.size() == params.size(), "one text per parameter");
    const QString command = MivExec::loginShellCommand(g_program, arguments.params);
    FUZZ_CHECK(!command.contains(QChar{kMarker}), "a name in the command text", fuzz::show(command));

    MivShellQuoteScanner expanded;
    expanded.feed(command);
    const MivShellQuoteScanner plain = scanWithPlainWords(params);
    FUZZ_CHECK(expanded == plain, "the references change how the text reads", fuzz::show(command));
    FUZZ_CHECK(!plain.arithmeticWordInserted() || !arguments.places.empty(),
               "a placeholder in arithmetic or a subscript goes untold", fuzz::show(command));

    // A value that fails the check is told wherever a place checks values;
    // what is told is such a value, handed on itself.
    const bool anyFails = std::any_of(arguments.shellArguments.cbegin(), arguments.shellArguments.cend(),
                                      [](const QString& value) { return MivShellNameRule::mayRunOrAssign(value); });
    FUZZ_CHECK(!arguments.checkedPlace || !anyFails || arguments.evaluatedValue.has_value(),
               "a value that fails the check goes untold", fuzz::show(command));
    if (arguments.evaluatedValue) {
        const QString& told = *arguments.evaluatedValue;
        FUZZ_CHECK(arguments.checkedPlace.has_value(), "told of a value where nothing is checked", fuzz::show(told));
        FUZZ_CHECK(MivShellNameRule::mayRunOrAssign(told), "told of a value that passes the check", fuzz::show(told));
        FUZZ_CHECK(arguments.shellArguments.contains(told), "told of a value not handed on", fuzz::show(told));
    }
    return 0;
}
