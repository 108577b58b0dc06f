#include "app/tools/MivToolRunner.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/tools/MivShellQuoteScanner.h"
#include "app/tools/MivToolParamExpander.h"
#include "platform/Process.h"
#include "support/WaitUntil.h"

#include "platform/Path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ToolRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivFileDataManager::registerHooks();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("source")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("target")));
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { m_presented << error; });
    }
    void TearDown() override { MivErrorPresenter::setPresentationHandler({}); }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    static MivFileDataPtr item(const QString& path) { return MivFileDataManager::makeInstanceForString(path, true); }

    MivToolPanelSelection panel(const QString& folder, const QStringList& selectedNames) const
    {
        MivToolPanelSelection selection;
        selection.context = item(path(folder));
        for (const QString& name : selectedNames)
            selection.selected << item(path(folder + u'/' + name));
        return selection;
    }

    static MivToolDef tool(const QString& program, const QStringList& params, qint32 mode)
    {
        MivToolDef def;
        def.name = QStringLiteral("Copy over");
        def.path = program;
        def.runAsOption = mode;
        def.params = QList<MivToolParamDef>();
        for (const QString& param : params)
            def.params->append(MivToolParamDef{param});
        return def;
    }

    static void writeFile(const QString& path, const QByteArray& contents)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QTemporaryDir m_dir;
    QList<plat::Error> m_presented;
};

TEST_F(ToolRunner, ExpandsPlaceholdersFromBothPanels)
{
    writeFile(path(QStringLiteral("source/one b")), "1");
    writeFile(path(QStringLiteral("source/two")), "2");
    const MivToolPanelSelection source = panel(QStringLiteral("source"), {QStringLiteral("one b"), QStringLiteral("two")});
    const MivToolPanelSelection target = panel(QStringLiteral("target"), {});
    const QString text = QStringLiteral("${source selected names}|${source selected paths}|${target context path}|"
                                        "${target selected names}|${other}");

    EXPECT_EQ(MivToolParamExpander::expand(text, source, target),
              QStringLiteral("one b two|%1 %2|%3||${other}")
                  .arg(path(QStringLiteral("source/one b")), path(QStringLiteral("source/two")), path(QStringLiteral("target"))));
    EXPECT_EQ(MivToolParamExpander::expand(text, source, std::nullopt),
              QStringLiteral("one b two|%1 %2|${target context path}|${target selected names}|${other}")
                  .arg(path(QStringLiteral("source/one b")), path(QStringLiteral("source/two"))));
}

// For the shell, the command text holds references and the values go
// beside it: each placeholder's values once as words, once joined, as the
// quotes around its uses ask.
TEST_F(ToolRunner, ShellCommandsReferToTheValues)
{
    const MivToolPanelSelection source = panel(QStringLiteral("source"), {QStringLiteral("one b"), QStringLiteral("two")});
    const MivToolPanelSelection target = panel(QStringLiteral("target"), {});
    const MivToolArguments arguments = MivToolParamExpander::expandForShell(
        QStringLiteral("\"$0\""),
        {QStringLiteral("${source selected names}"), QStringLiteral("\"${source selected names}\""),
         QStringLiteral("'${source selected names}'"),
         QStringLiteral("${target context path}/${target selected names}"),
         QStringLiteral("$'${source selected names}' ${source selected names} ${other}")},
        source, target);
    EXPECT_EQ(
        arguments.params,
        (QStringList{QStringLiteral("\"${mivo_tool_values[@]:0:2}\""), QStringLiteral("\"${mivo_tool_values[2]}\""),
                     QStringLiteral("''\"${mivo_tool_values[2]}\"''"),
                     QStringLiteral("\"${mivo_tool_values[@]:3:1}\"/\"${mivo_tool_values[@]:4:0}\""),
                     QStringLiteral("$''\"${mivo_tool_values[2]}\"$'' \"${mivo_tool_values[@]:0:2}\" ${other}")}))
        << arguments.params.join(u'|').toStdString();
    EXPECT_EQ(arguments.shellArguments, (QStringList{QStringLiteral("one b"), QStringLiteral("two"), QStringLiteral("one b two"),
                                                     path(QStringLiteral("target"))}))
        << arguments.shellArguments.join(u'|').toStdString();
}

// How a word put in is read, after text that opens and closes quotes,
// substitutions and comments.
TEST_F(ToolRunner, ShellQuoteScannerFollowsTheCommandText)
{
    using Quoting = MivShellQuoteScanner::Quoting;
    struct Case
    {
        const char* name;
        QString text;
        Quoting expected;
    };
    const Case cases[] = {
        {"escaped quote", QStringLiteral("echo it\\'s "), Quoting::Bare},
        {"single quote inside double quotes", QStringLiteral("echo \"it's "), Quoting::Double},
        {"double quote inside single quotes", QStringLiteral("echo 'a\"b "), Quoting::Single},
        {"escaped quote in $'...'", QStringLiteral("echo $'a\\'b "), Quoting::AnsiC},
        {"$'...' inside double quotes is no quote", QStringLiteral("echo \"$'a "), Quoting::Double},
        {"substitution inside double quotes", QStringLiteral("echo \"$(echo 'x "), Quoting::Single},
        {"after a substitution", QStringLiteral("echo \"$(echo \"x\" ')') "), Quoting::Double},
        {"arithmetic", QStringLiteral("echo $(( (1+2) )) \""), Quoting::Double},
        {"parameter default in double quotes", QStringLiteral("echo \"${x:-'a "), Quoting::Double},
        {"parameter default bare", QStringLiteral("echo ${x:-'a "), Quoting::Single},
        {"parameter closed", QStringLiteral("echo \"${x:-a}\" "), Quoting::Bare},
        {"a comment", QStringLiteral("true # it's\necho "), Quoting::Bare},
        {"no comment inside a word", QStringLiteral("echo a#'b "), Quoting::Single},
        {"no comment after $", QStringLiteral("echo $#'b "), Quoting::Single},
        {"backquotes in double quotes", QStringLiteral("echo \"`echo 'a "), Quoting::Single},
        {"backquotes closed", QStringLiteral("echo \"`echo 'a'` "), Quoting::Double},
        {"escaped backquote", QStringLiteral("echo \\`'a "), Quoting::Single},
        {"here-document", QStringLiteral("cat <<E\nit's "), Quoting::Double},
        {"quoted here-document", QStringLiteral("cat <<'E'\nit's $(\"`"), Quoting::Double},
        {"after a here-document", QStringLiteral("cat <<'E' | tr a b\nit's\nE\necho "), Quoting::Bare},
        {"after two here-documents", QStringLiteral("cat <<A - <<-\"B\"\n'\nA\n\t\"\n\tB\necho "), Quoting::Bare},
        {"a here-string", QStringLiteral("cat <<<'a' - \"b "), Quoting::Double},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MivShellQuoteScanner scanner;
        scanner.feed(c.text);
        EXPECT_EQ(scanner.quoting(), c.expected);
    }
}

// Where a word put in is read as arithmetic (or as a variable's name, whose
// subscript bash expands): in $((…)), $[…], ((…)), let, declare -i,
// [[ … -eq … ]], a subscript or a substring's offset, however quoted, and
// nowhere else. "after" is text that follows the word.
TEST_F(ToolRunner, ShellQuoteScannerFindsArithmetic)
{
    struct Case
    {
        const char* before;
        const char* after;
        bool arithmetic;
    };
    const Case cases[] = {
        {"echo $((", "))", true},
        {"echo \"$(( 1 + ", " ))\"", true},
        {"echo $(( (1) + $(printf %s ", ") ))", true},
        {"echo $[", "]", true},
        {"((", "))", true},
        {"for ((i = ", "; i < 3; i++)); do :; done", true},
        {"if ((", ")); then :; fi", true},
        {"let x=", "", true},
        {"let \"x=", "\"", true},
        {"x=1 let y=", "", true},
        {"declare -i n=", "", true},
        {"local -ai n=(", ")", true},
        {"declare -n r=", "", true},
        {"[[ ", " -eq 1 ]]", true},
        {"[[ 1 -lt \"", "\" ]]", true},
        {"[[ -v ", " ]]", true},
        {"[[ -f x && ", " -gt 2 ]]", true},
        {"echo ${a[", "]}", true},
        {"echo \"${#a[", "]}\"", true},
        {"echo ${x:", "}", true},
        {"echo \"${x:1:", "}\"", true},
        {"echo ${@:", "}", true},
        {"a[", "]=1", true},
        {"unset a[", "]", true},
        {"echo $(( $(( 1 )) + ", " ))", true},
        {"echo ", "", false},
        {"echo \"$((1 + 2))\" ", "", false},
        {"echo $(( 1 )); echo ", "", false},
        {"echo ${x:-", "}", false},
        {"echo \"${x#", "}\"", false},
        {"echo ${x:+", "}", false},
        {"[[ -f ", " ]]", false},
        {"[[ ", " == *.txt ]] && [[ 1 -eq 1 ]]", false},
        {"let x=1; echo ", "", false},
        {"declare -r x=", "", false},
        {"export FILES=\"", "\"", false},
        {"echo x >&2; echo ", "", false},
        {"echo '$((' ", "", false},
        {"echo \\$(( ", "", false},
        {"# let x=\necho ", "", false},
        {"echo $( (echo) ) ", "", false},
        {"arr=(", ")", false},
        {"echo a=", "[1]", false},
        {"\"let\" x=", "", false},
        {"echo let ", "", false},
        {"[[ ", " == x || 1 -eq 1 ]]", false},
        {"[[ -n ", " && 1 -lt 2 ]]", false},
        {"[[ 1 -eq 1 || ", " == x ]]", false},
        {"[[ x == y || ", " -eq 1 ]]", true},
        {"cat <<E\n$((", "))\nE", true},
        {"cat <<'E'\n$((", "))\nE", false},
        {"cat <<\\E\n$((\nE\necho ", "", false},
        {"cat <<-\"E\"\n$((\n\tE\necho ", "", false},
        {"cat <<A <<'B'\n$((\nA\n$((\nB\necho ", "", false},
        {"cat <<E\nE \n$((", "))\nE", true},
        {"cat <<E\nab\\\nE\n((", "))\nE", false},
        {"cat <<E\n\\\nE\n((", "))", true},
        {"cat <<'E'\nab\\\nE\n((", "))", true},
        {"cat <<< $((", "))", true},
        {"let x=1<<E\nE\n((", "))", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        MivShellQuoteScanner scanner;
        scanner.feed(QString::fromUtf8(c.before));
        scanner.wordInserted();
        scanner.feed(QString::fromUtf8(c.after));
        scanner.feed(u'\n');
        EXPECT_EQ(scanner.arithmeticWordInserted(), c.arithmetic);
    }
}

// A file named "a[$(cmd)]" runs cmd wherever bash evaluates it as
// arithmetic, quoted or not: a shell tool that puts a placeholder there is
// refused with the reason, and nothing starts. Placeholders elsewhere in
// the same kind of text still run.
TEST_F(ToolRunner, APlaceholderInArithmeticRunsNothing)
{
    const QStringList names = {QStringLiteral("a[$(touch PWNED1)]"), QStringLiteral("b[`touch PWNED2`]+1"),
                               QStringLiteral("c[$(touch PWNED3)]-0")};
    for (const QString& name : names)
        writeFile(path(QStringLiteral("source/") + name), "x");
    const MivToolPanelSelection source = panel(QStringLiteral("source"), names);
    const QString folder = path(QStringLiteral("source"));
    const auto pwned = [&] {
        return QDir(folder).entryList({QStringLiteral("PWNED*")}, QDir::AllEntries | QDir::Hidden);
    };
    // The tool is "cd": its first parameter the source folder, where a
    // name's command would leave its file; what it prints goes nowhere.
    const auto runWith = [&](const QStringList& params, const MivToolPanelSelection& selection) {
        m_presented.clear();
        const QStringList start = {QStringLiteral("'%1'").arg(folder), QStringLiteral("; exec >/dev/null 2>&1")};
        const auto process = MivToolRunner::executeDefAction(
            tool(QStringLiteral("cd"), start + params, MivToolRunner::kShellMode), selection, std::nullopt);
        if (process)
            process->waitForExit();
        return process;
    };
    const auto run = [&](const QStringList& params) { return runWith(params, source); };

    const QStringList refused = {
        QStringLiteral("; echo $((${source selected names}))"),
        QStringLiteral("; echo \"$(( ${source selected names} + 1 ))\""),
        QStringLiteral("; echo $[${source selected names}]"),
        QStringLiteral("; ((${source selected names}))"),
        QStringLiteral("; for ((i=${source selected names}; i<0; i++)); do :; done"),
        QStringLiteral("; let \"x=${source selected names}\""),
        QStringLiteral("; declare -i n=\"${source selected names}\""),
        QStringLiteral("; [[ ${source selected names} -eq 1 ]]"),
        QStringLiteral("; [[ 1 -lt \"${source selected names}\" ]]"),
        QStringLiteral("; [[ -v ${source selected names} ]]"),
        QStringLiteral("; a=(1); echo \"${a[${source selected names}]}\""),
        QStringLiteral("; x=abc; echo \"${x:${source selected names}}\""),
        QStringLiteral("; a[${source selected names}]=1"),
        QStringLiteral("; echo $(( $(printf %s \"${source selected names}\") ))"),
        QStringLiteral("; cat <<E\n$((1 + ${source selected names}))\nE"),
    };
    for (const QString& param : refused) {
        SCOPED_TRACE(param.toStdString());
        EXPECT_FALSE(run({param}));
        EXPECT_TRUE(pwned().isEmpty()) << pwned().join(u' ').toStdString();
        for (const QString& made : pwned())
            QFile::remove(folder + u'/' + made);
        EXPECT_EQ(m_presented.size(), 1);
        if (m_presented.isEmpty())
            continue;
        EXPECT_EQ(m_presented.first().code(), MivToolRunner::kCannotExecuteCode);
        const QString text = m_presented.first().localizedDescription();
        EXPECT_TRUE(text.contains(QStringLiteral("could run as a command"))) << text.toStdString();
        EXPECT_TRUE(text.contains(param)) << text.toStdString();
    }
    // The "-gt" that makes it arithmetic comes in the next parameter.
    EXPECT_FALSE(run({QStringLiteral("; [[ ${source selected names}"), QStringLiteral("-gt 0 ]]")}));
    ASSERT_EQ(m_presented.size(), 1);
    EXPECT_TRUE(m_presented.first().localizedDescription().contains(QStringLiteral("-gt")));

    // Names bash evaluates nowhere, in text where the placeholders are
    // not evaluated either.
    const QStringList ordinary = {QStringLiteral("photo[1].jpg"), QStringLiteral("a b")};
    for (const QString& name : ordinary)
        writeFile(path(QStringLiteral("source/") + name), "x");
    const QStringList allowed = {
        QStringLiteral("; echo ${source selected names}"),
        QStringLiteral("; [[ ${source selected names} == x || 1 -eq 1 ]]"),
        QStringLiteral("; [[ -n \"${source selected names}\" && 1 -lt 2 ]]"),
        QStringLiteral("; cat <<'E'\n$((1 + ${source selected names}))\nE"),
        QStringLiteral("; echo \"$((1 + 2))\" ${source selected names}"),
        QStringLiteral("; [[ -e \"${source selected names}\" ]] || echo none"),
        QStringLiteral("; echo \"${MIVO_TEST_UNSET:-${source selected names}}\""),
        QStringLiteral("; let x=1; [[ 2 -gt $x ]] && echo ${source selected names}"),
        QStringLiteral("; files=(${source selected names}); echo \"${files[@]}\""),
    };
    for (const QString& param : allowed) {
        SCOPED_TRACE(param.toStdString());
        const auto process = runWith({param}, panel(QStringLiteral("source"), ordinary));
        ASSERT_TRUE(process);
        EXPECT_EQ(process->exitStatus(), 0);
        EXPECT_TRUE(m_presented.isEmpty());
        EXPECT_TRUE(pwned().isEmpty()) << pwned().join(u' ').toStdString();
    }
}

// The program's path is a name as the panels' names are: a path with
// blanks, quotes, ";" or "$(…)" runs that program, in every mode, with the
// parameters it was given, and nothing else runs (not "…/my" for
// "…/my tools/run it").
TEST_F(ToolRunner, AProgramPathIsNeverShellText)
{
    const QString out = path(QStringLiteral("argv"));
    const QByteArray recorder =
        QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1'\n").arg(out).toUtf8();
    const auto install = [&](const QString& at, const QByteArray& script) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at).path()));
        writeFile(at, script);
        ASSERT_TRUE(QFile::setPermissions(at, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    // What a path read as shell text would run instead.
    const QString decoy = path(QStringLiteral("DECOY"));
    install(path(QStringLiteral("my")), QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(decoy).toUtf8());
    install(path(QStringLiteral("semi")), QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(decoy).toUtf8());
    const QString pwned = path(QStringLiteral("PWNED"));

    const QStringList programs = {
        path(QStringLiteral("my tools/run it")),
        path(QStringLiteral("semi;touch %1;x/tool")).arg(pwned),
        path(QStringLiteral("s$(touch %1)/tool")).arg(pwned),
        path(QStringLiteral("it's \"q\" `x`/tool")),
    };
    writeFile(path(QStringLiteral("source/a b")), "x");
    const MivToolPanelSelection source = panel(QStringLiteral("source"), {QStringLiteral("a b")});
    for (const QString& program : programs) {
        install(program, recorder);
        for (const qint32 mode : {MivToolRunner::kShellMode, 1, 0}) {
            SCOPED_TRACE(program.toStdString() + " mode " + std::to_string(mode));
            QFile::remove(out);
            m_presented.clear();
            const auto process = MivToolRunner::executeDefAction(
                tool(program, {QStringLiteral("${source selected names}"), QStringLiteral("--x")}, mode), source,
                std::nullopt);
            ASSERT_TRUE(process);
            ASSERT_TRUE(process->waitForExit());
            EXPECT_FALSE(QFile::exists(decoy));
            EXPECT_FALSE(QFile::exists(pwned));
            QFile::remove(decoy);
            QFile::remove(pwned);
            EXPECT_EQ(process->exitStatus(), 0);
            EXPECT_TRUE(m_presented.isEmpty());
            QFile recorded(out);
            EXPECT_TRUE(recorded.open(QIODevice::ReadOnly));
            // Bare, the placeholder gives each name as a word; directly,
            // the expansion is one argument: one name either way.
            EXPECT_EQ(recorded.readAll(), QByteArray("a b\0--x\0", 8));
        }
    }
}

// A file name full of shell syntax stays one word when the tool runs through
// the shell: the tool copies the file and nothing else runs.
TEST_F(ToolRunner, ShellToolQuotesSubstitutedNames)
{
    const QString hostile = QStringLiteral("it's a b; cd; touch pwned; $(touch pwned2)");
    writeFile(path(QStringLiteral("source/") + hostile), "marker");
    const MivToolDef def = tool(QStringLiteral("cp"),
                                {QStringLiteral("${source selected paths}"), QStringLiteral("${target context path}")},
                                MivToolRunner::kShellMode);

    const auto process = MivToolRunner::executeDefAction(def, panel(QStringLiteral("source"), {hostile}),
                                                         panel(QStringLiteral("target"), {}));
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->waitForExit());
    EXPECT_EQ(process->exitStatus(), 0);

    QFile copied(path(QStringLiteral("target/") + hostile));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("marker"));
    const QString home = QDir::homePath();
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/pwned2")));
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/pwned2")));
    EXPECT_EQ(QDir(path(QStringLiteral("target"))).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    EXPECT_TRUE(m_presented.isEmpty());
}

// Names that look like placeholders or shell text, in every run mode: each
// value is inserted once and never read again as a placeholder, and a shell
// tool gets every name as one word. A recording tool shows the arguments it
// got; no command hidden in a name runs.
TEST_F(ToolRunner, HostileNamesRunNothingInAnyMode)
{
    const QString folder = QStringLiteral("source/x;cd;touch pwned");
    const QString targetFolder = QStringLiteral("target/t'$(cd;touch pwned5)'");
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(folder));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(targetFolder));
    const QStringList names = {QStringLiteral("${source context path}"), QStringLiteral("${target selected names}"),
                               QStringLiteral("$(cd;touch pwned2)"),     QStringLiteral("`cd;touch pwned3`"),
                               QStringLiteral("it's \"q\" ${x}"),        QStringLiteral("a\nb;cd;touch pwned4")};
    for (const QString& name : names)
        writeFile(path(folder + u'/' + name), "x");
    const MivToolPanelSelection source = panel(folder, names);
    const MivToolPanelSelection target = panel(targetFolder, {});

    const QString out = path(QStringLiteral("out"));
    const QString recorder = path(QStringLiteral("record"));
    writeFile(recorder,
              QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1'\n").arg(out).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString entry = path(QStringLiteral("record.desktop"));
    writeFile(entry,
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Record\nExec=%1 %F\n").arg(recorder).toUtf8());
    const QStringList params = {QStringLiteral("${source selected paths}"), QStringLiteral("${source selected names}"),
                                QStringLiteral("${source context path}"), QStringLiteral("${target context path}"),
                                QStringLiteral("--${target selected names}--")};

    QStringList paths;
    for (const QString& name : names)
        paths << path(folder + u'/' + name);
    const QStringList tail = {path(folder), path(targetFolder), QStringLiteral("----")};
    const QStringList asOneArgument = QStringList{paths.join(u' '), names.join(u' ')} + tail;
    const QStringList asWords = paths + names + tail;

    struct Case
    {
        const char* what;
        QString program;
        qint32 mode;
        QStringList expected;
    };
    const Case cases[] = {
        {"not chosen", recorder, 0, asOneArgument},
        {"simple command", recorder, 1, asOneArgument},
        {"shell command", recorder, MivToolRunner::kShellMode, asWords},
        {"application", recorder, 3, asOneArgument},
        {"desktop entry, not chosen", entry, 0, asOneArgument},
        {"desktop entry as application", entry, 3, asOneArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(out);
        m_presented.clear();
        const auto process = MivToolRunner::executeDefAction(tool(c.program, params, c.mode), source, target);
        ASSERT_TRUE(process);
        ASSERT_TRUE(process->waitForExit());
        EXPECT_EQ(process->exitStatus(), 0);
        EXPECT_TRUE(m_presented.isEmpty());

        QFile recorded(out);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        QStringList got = QString::fromUtf8(recorded.readAll()).split(QChar(0));
        ASSERT_EQ(got.takeLast(), QString());
        EXPECT_EQ(got, c.expected);

        for (const QString& place : {QDir::homePath(), QDir::currentPath(), m_dir.path(), path(folder)})
            EXPECT_TRUE(QDir(place).entryList({QStringLiteral("pwned*")}, QDir::AllEntries | QDir::Hidden).isEmpty())
                << place.toStdString();
    }
}

// A shell tool whose parameters put the placeholders bare, inside "…",
// '…' or $'…', after a backslash, in a substitution, in a comment or across
// two parameters, with names made to break out of each: no name runs, and
// the program gets each name as it is, one word per item where the
// placeholder is bare and all names as one word where the user quoted it.
TEST_F(ToolRunner, NoNameRunsWhateverQuotesSurroundItsPlaceholder)
{
    const QStringList names = {
        QStringLiteral("$(cd;touch PWNED)"),
        QStringLiteral("`cd;touch PWNED`"),
        QStringLiteral("\"; cd; touch PWNED; \""),
        QStringLiteral("'; cd; touch PWNED; '"),
        QStringLiteral("x;cd;touch PWNED"),
        QStringLiteral("a\nb;cd;touch PWNED #"),
        QStringLiteral("\\'\"$(cd;touch PWNED)\"'\\"),
        QStringLiteral("-n"),
        QStringLiteral("*"),
        QStringLiteral(" two  blanks "),
        QStringLiteral("${source selected names}"),
        QStringLiteral("${target context path}${source context path}"),
        plat::Path::fromNative(QByteArray("caf\xE9 \xFF'$(cd;touch PWNED)'")),
    };
    const QString out = path(QStringLiteral("argv"));
    const QString recorder = path(QStringLiteral("record"));
    writeFile(recorder,
              QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1'\n").arg(out).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Names that are not UTF-8 are beyond QDir's removal: the table's
    // folders go by their bytes, whatever ends the test.
    const QByteArray table = plat::Path::toNative(path(QStringLiteral("table")));
    ASSERT_EQ(::mkdir(table.constData(), 0700), 0);
    const auto removeTable = qScopeGuard([&] {
        ::nftw(
            table.constData(),
            [](const char* at, const struct stat*, int kind, struct FTW*) {
                return kind == FTW_DP ? ::rmdir(at) : ::unlink(at);
            },
            16, FTW_DEPTH | FTW_PHYS);
    });
    const auto makeNative = [](const QString& at, bool folder) {
        const QByteArray native = plat::Path::toNative(at);
        if (folder)
            return ::mkdir(native.constData(), 0700) == 0;
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return fd >= 0 && ::close(fd) == 0;
    };

    const QStringList placeholders = {
        QStringLiteral("${source selected names}"), QStringLiteral("${source selected paths}"),
        QStringLiteral("${source context path}"),   QStringLiteral("${target selected names}"),
        QStringLiteral("${target selected paths}"), QStringLiteral("${target context path}"),
    };
    const QString other = QStringLiteral("${target context path}");
    // Each context: its parameters ("P" the placeholder, "Q" another one) and
    // the arguments they give from the placeholder's values (words) and
    // those values joined by blanks.
    struct Context
    {
        const char* name;
        QStringList params;
        std::function<QStringList(const QStringList& words, const QString& joined, const QString& otherJoined)> expected;
    };
    const Context contexts[] = {
        {"bare", {QStringLiteral("P")}, [](const QStringList& w, const QString&, const QString&) { return w; }},
        {"double quotes", {QStringLiteral("\"P\"")}, [](const QStringList&, const QString& j, const QString&) { return QStringList{j}; }},
        {"single quotes", {QStringLiteral("'P'")}, [](const QStringList&, const QString& j, const QString&) { return QStringList{j}; }},
        {"option", {QStringLiteral("--file=\"P\"")},
         [](const QStringList&, const QString& j, const QString&) { return QStringList{QStringLiteral("--file=") + j}; }},
        {"ANSI-C quotes", {QStringLiteral("$'<P>'")},
         [](const QStringList&, const QString& j, const QString&) { return QStringList{u'<' + j + u'>'}; }},
        {"mixed", {QStringLiteral("a'P'b\"Q\"P")},
         [](const QStringList& w, const QString& j, const QString& q) {
             QStringList args = w;
             args.first().prepend(u'a' + j + u'b' + q);
             return args;
         }},
        {"across two parameters", {QStringLiteral("\"--a="), QStringLiteral("P\"")},
         [](const QStringList&, const QString& j, const QString&) { return QStringList{QStringLiteral("--a= ") + j}; }},
        {"after a backslash", {QStringLiteral("\\P")}, [](const QStringList& w, const QString&, const QString&) { return w; }},
        {"in a substitution", {QStringLiteral("\"$(printf %s \"P\")\"")},
         [](const QStringList&, const QString& j, const QString&) { return QStringList{j}; }},
        {"in a parameter default", {QStringLiteral("${MIVO_TEST_UNSET:-P}")},
         [](const QStringList& w, const QString&, const QString&) { return w; }},
        {"before a comment", {QStringLiteral("P"), QStringLiteral("# it's P")},
         [](const QStringList& w, const QString&, const QString&) { return w; }},
    };

    for (qsizetype n = 0; n < names.size(); ++n) {
        const QString& name = names.at(n);
        SCOPED_TRACE(name.toStdString());
        // Folders of the name too, for the context paths; the target panel
        // has a second item, so its placeholders name two.
        const QString sourceFolder = path(QStringLiteral("table/s%1/").arg(n) + name);
        const QString targetFolder = path(QStringLiteral("table/t%1/").arg(n) + name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(sourceFolder).path()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(targetFolder).path()));
        ASSERT_TRUE(makeNative(sourceFolder, true));
        ASSERT_TRUE(makeNative(targetFolder, true));
        ASSERT_TRUE(makeNative(sourceFolder + u'/' + name, false));
        ASSERT_TRUE(makeNative(targetFolder + u'/' + name, false));
        ASSERT_TRUE(makeNative(targetFolder + QStringLiteral("/-second"), false));
        MivToolPanelSelection source;
        source.context = item(sourceFolder);
        source.selected = {item(sourceFolder + u'/' + name)};
        MivToolPanelSelection target;
        target.context = item(targetFolder);
        target.selected = {item(targetFolder + u'/' + name), item(targetFolder + QStringLiteral("/-second"))};
        const QList<QStringList> values = {
            {name},
            {sourceFolder + u'/' + name},
            {sourceFolder},
            {name, QStringLiteral("-second")},
            {targetFolder + u'/' + name, targetFolder + QStringLiteral("/-second")},
            {targetFolder},
        };

        for (qsizetype p = 0; p < placeholders.size(); ++p) {
            SCOPED_TRACE(placeholders.at(p).toStdString());
            QStringList params;
            QStringList expected;
            for (const Context& context : contexts) {
                // A separator between the contexts' arguments.
                params << QStringLiteral("@@");
                expected << QStringLiteral("@@");
                for (const QString& param : context.params) {
                    QString text = param;
                    params << text.replace(u'Q', other).replace(u'P', placeholders.at(p));
                }
                expected << context.expected(values.at(p), values.at(p).join(u' '), targetFolder);
            }
            // The comment takes the rest of the line: it goes last.
            QFile::remove(out);
            m_presented.clear();
            const auto process = MivToolRunner::executeDefAction(tool(recorder, params, MivToolRunner::kShellMode),
                                                                 source, target);
            ASSERT_TRUE(process);
            ASSERT_TRUE(process->waitForExit());
            EXPECT_EQ(process->exitStatus(), 0);

            QFile recorded(out);
            ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
            QList<QByteArray> got = recorded.readAll().split('\0');
            ASSERT_EQ(got.takeLast(), QByteArray());
            QStringList arguments;
            for (const QByteArray& argument : got)
                arguments << plat::Path::fromNative(argument);
            // Compared context by context, so a failure names its context.
            for (qsizetype at = 0, from = 0; at < qsizetype(std::size(contexts)); ++at) {
                SCOPED_TRACE(contexts[at].name);
                const qsizetype gotEnd = arguments.indexOf(QStringLiteral("@@"), from + 1);
                const qsizetype expectedEnd = expected.indexOf(QStringLiteral("@@"), from + 1);
                ASSERT_EQ(gotEnd, expectedEnd) << arguments.join(u'|').toStdString();
                EXPECT_EQ(arguments.mid(from, gotEnd < 0 ? -1 : gotEnd - from),
                          expected.mid(from, expectedEnd < 0 ? -1 : expectedEnd - from));
                from = gotEnd;
            }
            EXPECT_EQ(arguments, expected);
            EXPECT_TRUE(m_presented.isEmpty());
        }
    }
    for (const QString& place : {QDir::homePath(), QDir::currentPath(), m_dir.path()})
        EXPECT_TRUE(QDir(place).entryList({QStringLiteral("PWNED*")}, QDir::AllEntries | QDir::Hidden).isEmpty())
            << place.toStdString();
}

// A tool run directly gets each expansion as one argument, unquoted.
TEST_F(ToolRunner, DirectToolGetsExpansionsUnchanged)
{
    writeFile(path(QStringLiteral("source/a b")), "x");
    const MivToolDef def = tool(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" > \"$2/out\""), QStringLiteral("sh"),
                                 QStringLiteral("${source selected names}"), QStringLiteral("${target context path}")},
                                1);
    const auto process = MivToolRunner::executeDefAction(def, panel(QStringLiteral("source"), {QStringLiteral("a b")}),
                                                         panel(QStringLiteral("target"), {}));
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->waitForExit());
    QFile out(path(QStringLiteral("target/out")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("a b"));
}

// A program that cannot start is told with the reason; one that finishes at
// once is a success.
TEST_F(ToolRunner, ToolsThatCannotStartAreTold)
{
    const auto quick = MivToolRunner::executeDefAction(tool(QStringLiteral("/bin/true"), {}, 1), std::nullopt, std::nullopt);
    ASSERT_TRUE(quick);
    ASSERT_TRUE(quick->waitForExit());
    EXPECT_TRUE(m_presented.isEmpty());

    // Exists, but no one may execute it (root included).
    const QString script = path(QStringLiteral("not-executable"));
    writeFile(script, "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner));
    // A desktop entry whose program is not installed.
    const QString entry = path(QStringLiteral("gone.desktop"));
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Gone\nExec=mivo-no-such-program %F\n");

    struct Case
    {
        const char* what;
        QString program;
        qint32 mode;
        QString reasonHolds;
    };
    const Case cases[] = {
        {"a missing program", path(QStringLiteral("missing")), 1, path(QStringLiteral("missing"))},
        {"no program at all", QString(), 1, QStringLiteral("names no program")},
        {"a program no one may run", script, 1, QStringLiteral("Permission denied")},
        {"an entry of a missing program", entry, 3, QStringLiteral("mivo-no-such-program")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_presented.clear();
        MivToolDef def = tool(c.program, {}, c.mode);
        def.name = QStringLiteral("Broken");
        EXPECT_FALSE(MivToolRunner::executeDefAction(def, std::nullopt, std::nullopt));
        ASSERT_EQ(m_presented.size(), 1);
        EXPECT_EQ(m_presented.first().code(), MivToolRunner::kCannotExecuteCode);
        const QString text = m_presented.first().localizedDescription();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot execute tool: \"Broken\""))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.reasonHolds)) << text.toStdString();
    }
}

// A selection whose paths make one argument longer than the kernel takes
// (its limit for one argument is 128 KiB): the start is refused as E2BIG and
// told with the reason, and no process starts, not even the first run of an
// entry that runs once per file.
TEST_F(ToolRunner, ArgumentsBeyondTheSystemLimitStartNothing)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("source/many")));
    QStringList names;
    for (int i = 0; i < 2000; ++i) {
        const QString name =
            QStringLiteral("a-rather-long-file-name-of-the-selection-number-%1.txt").arg(i, 5, 10, QLatin1Char('0'));
        writeFile(path(QStringLiteral("source/many/") + name), "x");
        names << name;
    }
    const MivToolPanelSelection source = panel(QStringLiteral("source/many"), names);
    const QString marker = path(QStringLiteral("target/started"));
    const QString entry = path(QStringLiteral("touch.desktop"));
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Touch\nExec=touch %f\n");
    const QString paths = QStringLiteral("${source selected paths}");

    struct Case
    {
        const char* what;
        MivToolDef def;
    };
    const Case cases[] = {
        {"a program run directly", tool(QStringLiteral("/bin/echo"), {paths}, 1)},
        // Bare, each path is an argument of its own; quoted, all are one.
        {"a shell command", tool(QStringLiteral("touch"), {marker, u'"' + paths + u'"'}, MivToolRunner::kShellMode)},
        {"an entry run once per file", tool(entry, {marker, paths}, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_presented.clear();
        EXPECT_FALSE(MivToolRunner::executeDefAction(c.def, source, panel(QStringLiteral("target"), {})));
        ASSERT_EQ(m_presented.size(), 1);
        EXPECT_EQ(m_presented.first().code(), MivToolRunner::kCannotExecuteCode);
        const QString text = m_presented.first().localizedDescription();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot execute tool: \"Copy over\""))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Argument list too long"))) << text.left(300).toStdString();
        EXPECT_FALSE(QFile::exists(marker));
    }

    // The same tools with a selection that fits start.
    const MivToolPanelSelection few = panel(QStringLiteral("source/many"), names.mid(0, 3));
    m_presented.clear();
    const auto process = MivToolRunner::executeDefAction(cases[2].def, few, panel(QStringLiteral("target"), {}));
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->waitForExit());
    EXPECT_TRUE(m_presented.isEmpty());
    ASSERT_TRUE(mivtest::waitUntil([&] { return QFile::exists(marker); }));
}

// Through the shell the tool always starts; a command the shell cannot
// find or run, or text it cannot read, is told once the shell has said so,
// in the shell's words (made safe to show) and without naming the tool's
// program, which may well have run; nobody waits for it here.
TEST_F(ToolRunner, AShellFailureIsToldInTheShellsWords)
{
    const QString notExecutable = path(QStringLiteral("not-executable"));
    writeFile(notExecutable, "#!/bin/sh\n");
    struct Case
    {
        const char* what;
        QString program;
        QStringList params;
        int status;
        QString said;
    };
    const Case cases[] = {
        {"a command not found",
         QStringLiteral("mivo-no-such-command"),
         {QStringLiteral("--flag")},
         MivToolRunner::kShellNotFound,
         QStringLiteral("mivo-no-such-command: command not found")},
        {"a later command not found",
         QStringLiteral("/bin/echo"),
         {QStringLiteral("hi;"), QStringLiteral("mivo-no-such-command")},
         MivToolRunner::kShellNotFound,
         QStringLiteral("mivo-no-such-command: command not found")},
        {"a command that cannot run",
         QStringLiteral("/bin/echo"),
         {QStringLiteral("hi;"), notExecutable},
         MivToolRunner::kShellNotExecutable,
         notExecutable + QStringLiteral(": Permission denied")},
        {"a syntax error",
         QStringLiteral("/bin/echo"),
         {QStringLiteral("hi"), QStringLiteral(")")},
         MivToolRunner::kShellSyntaxError,
         QStringLiteral("syntax error near unexpected token `)'")},
        {"an unfinished text",
         QStringLiteral("/bin/echo"),
         {QStringLiteral("hi; if true; then :")},
         MivToolRunner::kShellSyntaxError,
         QStringLiteral("syntax error: unexpected end of file")},
        {"a name that would hide text",
         QStringLiteral("/bin/echo"),
         {QStringLiteral("hi;"), QStringLiteral("mivo-\u202Eno")},
         MivToolRunner::kShellNotFound,
         QStringLiteral("mivo-\uFFFDno: command not found")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_presented.clear();
        const auto process = MivToolRunner::executeDefAction(tool(c.program, c.params, MivToolRunner::kShellMode),
                                                             std::nullopt, std::nullopt);
        ASSERT_TRUE(process);
        ASSERT_TRUE(mivtest::waitUntil([&] { return !m_presented.isEmpty(); }));
        EXPECT_EQ(process->exitStatus(), c.status);
        ASSERT_EQ(m_presented.size(), 1);
        const QString text = m_presented.first().localizedDescription();
        EXPECT_EQ(m_presented.first().code(), MivToolRunner::kCannotExecuteCode);
        EXPECT_TRUE(text.contains(c.said)) << text.toStdString();
        // Neither the program that ran nor the text as the shell got it.
        EXPECT_FALSE(text.contains(QStringLiteral("/bin/echo"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String(MivExec::kShellValuesArray))) << text.toStdString();
    }

    // A shell command that fails for its own reasons is its business, also
    // with the statuses the shell uses, when the shell said nothing.
    for (const QString& text : {QStringLiteral("exit 3"), QStringLiteral("sh -c 'echo oops >&2; exit 2'")}) {
        SCOPED_TRACE(text.toStdString());
        m_presented.clear();
        const auto failing =
            MivToolRunner::executeDefAction(tool(text, {}, MivToolRunner::kShellMode), std::nullopt, std::nullopt);
        ASSERT_TRUE(failing);
        ASSERT_TRUE(failing->waitForExit());
        bool turned = false;
        QTimer::singleShot(50, [&] { turned = true; });
        ASSERT_TRUE(mivtest::waitUntil([&] { return turned; }));
        EXPECT_TRUE(m_presented.isEmpty());
    }
}

// The shell's last words, picked from what it wrote to standard error:
// lines of its own (they begin with its name), not the quote of the text
// that follows a syntax error, nor what other programs wrote.
TEST_F(ToolRunner, ShellMessageIsTheShellsLastLine)
{
    struct Case
    {
        const char* tail;
        const char* name;
        const char* said;
    };
    const Case cases[] = {
        {"/p: line 1: x: command not found\n", "/p", "line 1: x: command not found"},
        {"/p: -c: line 1: syntax error near unexpected token `)'\n/p: -c: line 1: `readonly -a v=(\"$@\"); \"$0\" )'\n",
         "/p", "-c: line 1: syntax error near unexpected token `)'"},
        {"/p: line 1: a: command not found\ngrep: x: No such file\n", "/p", "line 1: a: command not found"},
        {"grep: x: No such file\n", "/p", ""},
        {"a\nb: line 1: x: command not found", "a\nb", "line 1: x: command not found"},
        {"ine 1: cut off\n", "/p", ""},
        {"", "/p", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(MivToolRunner::shellMessage(QByteArray(c.tail), QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.said));
    }
}

// Bash evaluates the subscript of a name like "a[$(cmd)]" wherever a builtin
// takes a variable's name, and more places than any reading of the text
// knows: a shell tool handed such a name or path by any placeholder, of
// either panel, is refused with the name and the reason, whatever its text,
// and nothing starts. Ordinary names, brackets that hold no expansion,
// blanks, quotes and "$" outside brackets still run.
TEST_F(ToolRunner, AValueBashWouldRunAsANameStartsNothing)
{
    const QString hostile = QStringLiteral("a[$(touch PWNED)]");
    const QString hostileFolder = QStringLiteral("c[$(touch PWNED)]");
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("source/") + hostileFolder));
    writeFile(path(QStringLiteral("source/") + hostile), "x");
    writeFile(path(QStringLiteral("source/ok")), "x");
    writeFile(path(QStringLiteral("target/") + hostile), "x");
    const QString folder = path(QStringLiteral("source"));
    const MivToolPanelSelection source = panel(QStringLiteral("source"), {QStringLiteral("ok"), hostile});
    const MivToolPanelSelection inHostileFolder = panel(QStringLiteral("source/") + hostileFolder, {});
    const MivToolPanelSelection target = panel(QStringLiteral("target"), {hostile});
    const auto pwned = [&] {
        QStringList found;
        for (const QString& place : {folder, path(QStringLiteral("target")), QDir::homePath(), QDir::currentPath()})
            found += QDir(place).entryList({QStringLiteral("PWNED*")}, QDir::AllEntries | QDir::Hidden);
        return found;
    };

    struct Case
    {
        QString param;
        const MivToolPanelSelection& source;
        // The name told, or empty when the text is refused whatever is named.
        QString named;
    };
    const QString names = QStringLiteral("${source selected names}");
    const Case cases[] = {
        {QStringLiteral("test -v ") + names, source, hostile},
        {QStringLiteral("[ -v ") + names + QStringLiteral(" ]"), source, hostile},
        {QStringLiteral("printf -v ") + names + QStringLiteral(" x"), source, QString()},
        {QStringLiteral("read ") + names + QStringLiteral(" <<< 1"), source, QString()},
        {QStringLiteral("for f in ") + names + QStringLiteral("; do unset -v \"$f\"; done"), source, QString()},
        {QStringLiteral("for f in ") + names + QStringLiteral("; do echo \"${!f}\"; done"), source, hostile},
        {QStringLiteral("for f in ") + names + QStringLiteral("; do declare -n r=\"$f\"; echo \"$r\"; done"), source,
         QString()},
        {QStringLiteral("test -v ${target selected names}"), source, hostile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param.toStdString());
        m_presented.clear();
        // Run in the source folder, where a name's command would leave its file.
        const QStringList params = {QStringLiteral("'%1';").arg(folder), c.param};
        const auto process = MivToolRunner::executeDefAction(
            tool(QStringLiteral("cd"), params, MivToolRunner::kShellMode), c.source, target);
        if (process)
            process->waitForExit();
        EXPECT_FALSE(process);
        EXPECT_TRUE(pwned().isEmpty()) << pwned().join(u' ').toStdString();
        for (const QString& made : pwned())
            QFile::remove(folder + u'/' + made);
        ASSERT_EQ(m_presented.size(), 1);
        EXPECT_EQ(m_presented.first().code(), MivToolRunner::kCannotExecuteCode);
        const QString text = m_presented.first().localizedDescription();
        if (c.named.isEmpty())
            EXPECT_TRUE(text.contains(QStringLiteral("Any file's name could run as a command"))) << text.toStdString();
        else
            EXPECT_TRUE(text.contains(u'"' + c.named + u'"')) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Nothing was started"))) << text.toStdString();
    }

    // Where the text hands a name on as a plain word, bash never reads it
    // as code: the same names run.
    const Case plainCases[] = {
        {QStringLiteral("echo ") + names, source, hostile},
        {QStringLiteral("echo \"${source selected paths}\""), source, folder + u'/' + hostile},
        {QStringLiteral("cd ${source context path}"), inHostileFolder, path(QStringLiteral("source/") + hostileFolder)},
        {QStringLiteral("echo '${target selected paths}'"), source, path(QStringLiteral("target/") + hostile)},
    };
    for (const Case& c : plainCases) {
        SCOPED_TRACE(c.param.toStdString());
        m_presented.clear();
        const QStringList params = {QStringLiteral("'%1';").arg(folder), c.param, QStringLiteral(">/dev/null")};
        const auto process = MivToolRunner::executeDefAction(
            tool(QStringLiteral("cd"), params, MivToolRunner::kShellMode), c.source, target);
        ASSERT_TRUE(process);
        process->waitForExit();
        EXPECT_EQ(process->exitStatus(), 0);
        EXPECT_TRUE(m_presented.isEmpty());
        EXPECT_TRUE(pwned().isEmpty()) << pwned().join(u' ').toStdString();
    }

    // The same text with names bash only reads: it runs, and the names
    // arrive as they are.
    const QStringList ordinary = {QStringLiteral("photo[1].jpg"), QStringLiteral("it's \"q\" $HOME"),
                                  QStringLiteral("cost $5 [final].txt"), QStringLiteral("x[1]$(touch PWNED)")};
    for (const QString& name : ordinary)
        writeFile(path(QStringLiteral("target/") + name), "x");
    const QString out = path(QStringLiteral("out"));
    m_presented.clear();
    const auto process =
        MivToolRunner::executeDefAction(tool(QStringLiteral("cd"),
                                             {QStringLiteral("'%1';").arg(path(QStringLiteral("target"))),
                                              QStringLiteral("for f in ${target selected names}; do "
                                                             "printf '%s\\0' \"$f\"; done > '%1'")
                                                  .arg(out)},
                                             MivToolRunner::kShellMode),
                                        std::nullopt, panel(QStringLiteral("target"), ordinary));
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->waitForExit());
    EXPECT_EQ(process->exitStatus(), 0);
    EXPECT_TRUE(m_presented.isEmpty());
    QFile recorded(out);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()), ordinary.join(QChar(0)) + QChar(0));
    EXPECT_TRUE(pwned().isEmpty()) << pwned().join(u' ').toStdString();
}

// A file named like a compound assignment runs its commands where a builtin
// takes the name as an assignment: declare -a and its kin parse the words
// in the parentheses and expand them, and plain declare does so for a name
// that is an array already. A text that hands a name to one of them as the
// variable to declare is refused whatever is named, with the parameter;
// nothing starts.
TEST_F(ToolRunner, ANameLikeACompoundAssignmentStartsNothing)
{
    const QString folder = path(QStringLiteral("source"));
    const QString hostile = QStringLiteral("v=($(touch PWNED))");
    writeFile(path(QStringLiteral("source/") + hostile), "x");
    const MivToolPanelSelection source = panel(QStringLiteral("source"), {hostile});
    const auto pwned = [&] {
        QStringList found;
        for (const QString& place : {folder, QDir::homePath(), QDir::currentPath()})
            found += QDir(place).entryList({QStringLiteral("PWNED*")}, QDir::AllEntries | QDir::Hidden);
        return found;
    };
    const auto shellTool = [&](const QString& text) {
        // Run in the source folder, where the name's command would leave its file.
        return tool(QStringLiteral("cd"), {QStringLiteral("'%1';").arg(folder), text}, MivToolRunner::kShellMode);
    };

    // The fixture is the real thing: past the refusal, bash runs it.
    const MivToolArguments unchecked = MivToolRunner::expandedArguments(
        shellTool(QStringLiteral("declare -a ${source selected names}")), source, std::nullopt);
    ASSERT_TRUE(unchecked.refusedPlace.has_value());
    const auto bypass = MivExec::prepareTaskWithLaunchPath(
        QStringLiteral("cd"), &unchecked.params, MivToolRunner::kShellMode, nullptr, &unchecked.shellArguments);
    ASSERT_EQ(bypass.size(), 1u);
    ASSERT_TRUE(bypass.front()->start());
    ASSERT_TRUE(bypass.front()->waitForExit());
    ASSERT_EQ(pwned(), QStringList{QStringLiteral("PWNED")});
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/PWNED")));

    const QString names = QStringLiteral("${source selected names}");
    const QStringList texts = {
        QStringLiteral("declare -a ") + names,
        QStringLiteral("declare -a \"%1\"").arg(names),
        QStringLiteral("f() { local -a %1; }; f").arg(names),
        QStringLiteral("typeset -a ") + names,
        QStringLiteral("readonly -a ") + names,
        QStringLiteral("export -a ") + names,
        QStringLiteral("declare -A ") + names,
        QStringLiteral("v=(); declare ") + names,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        m_presented.clear();
        const auto process = MivToolRunner::executeDefAction(shellTool(text), source, std::nullopt);
        if (process)
            process->waitForExit();
        EXPECT_FALSE(process);
        EXPECT_TRUE(pwned().isEmpty()) << pwned().join(u' ').toStdString();
        for (const QString& made : pwned())
            QFile::remove(folder + u'/' + made);
        ASSERT_EQ(m_presented.size(), 1);
        EXPECT_EQ(m_presented.first().code(), MivToolRunner::kCannotExecuteCode);
        const QString message = m_presented.first().localizedDescription();
        EXPECT_TRUE(message.contains(QStringLiteral("Any file's name could run as a command")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(text)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Nothing was started"))) << message.toStdString();
    }
}

// Music and book collections are full of brackets that bash never takes for
// a subscript: after a blank, at a name's start, or holding only names,
// numbers and assignments of numbers. A shell tool gets them as they are,
// also where bash reads its words as names.
TEST_F(ToolRunner, OrdinaryBracketedNamesRun)
{
    const QStringList names = {
        QStringLiteral("Song [Live at Rock's].ogg"),
        QStringLiteral("Intro [feat. O'Neil].mp3"),
        QStringLiteral("Notes [v=3].md"),
        QStringLiteral("[Draft] Plan.odt"),
        QStringLiteral("notes[v=2].txt"),
        QStringLiteral("mix[a--b].txt"),
        QStringLiteral("Cover [$5 off].jpg"),
    };
    for (const QString& name : names)
        writeFile(path(QStringLiteral("source/") + name), "x");
    const MivToolPanelSelection source = panel(QStringLiteral("source"), names);
    const QString out = path(QStringLiteral("out"));
    const QString joined = path(QStringLiteral("joined"));
    m_presented.clear();
    const auto process = MivToolRunner::executeDefAction(
        tool(QStringLiteral("cd"),
             {QStringLiteral("'%1';").arg(path(QStringLiteral("source"))),
              QStringLiteral("for f in ${source selected names}; do : \"${f%%.*}\"; done; "
                             "printf '%s\\0' ${source selected names} > '%1'; "
                             "echo \"${source selected names}\" > '%2'")
                  .arg(out, joined)},
             MivToolRunner::kShellMode),
        source, std::nullopt);
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->waitForExit());
    EXPECT_EQ(process->exitStatus(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_presented.isEmpty());
    QFile recorded(out);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()), names.join(QChar(0)) + QChar(0));
    QFile echoed(joined);
    ASSERT_TRUE(echoed.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(echoed.readAll()), names.join(u' ') + u'\n');
}

// A "$" in a subscript is refused also when the name holds no command of its
// own: it can join other names, each harmless alone, into a subscript that
// bash then evaluates ("x[${…[1]}${…[2]}]" with "y[" and "`cmd`]").
TEST_F(ToolRunner, ASubstitutionInASubscriptJoinsOtherNames)
{
    const QString folder = path(QStringLiteral("source"));
    const QStringList names = {QStringLiteral("x[${%1[1]}${%1[2]}]").arg(QLatin1String(MivExec::kShellValuesArray)),
                               QStringLiteral("y["), QStringLiteral("`touch PWNED`]")};
    for (const QString& name : names)
        writeFile(folder + u'/' + name, "x");
    const MivToolPanelSelection source = panel(QStringLiteral("source"), names);
    const MivToolDef def = tool(QStringLiteral("cd"),
                                {QStringLiteral("'%1';").arg(folder),
                                 QStringLiteral("for f in ${source selected names}; do test -v \"$f\"; done")},
                                MivToolRunner::kShellMode);

    const MivToolArguments arguments = MivToolRunner::expandedArguments(def, source, std::nullopt);
    ASSERT_EQ(arguments.evaluatedValue, names.first());
    const auto bypass = MivExec::prepareTaskWithLaunchPath(def.path, &arguments.params, def.runAsOption, nullptr,
                                                           &arguments.shellArguments);
    ASSERT_EQ(bypass.size(), 1u);
    ASSERT_TRUE(bypass.front()->start());
    ASSERT_TRUE(bypass.front()->waitForExit());
    EXPECT_TRUE(QFile::remove(folder + QStringLiteral("/PWNED")));

    m_presented.clear();
    EXPECT_FALSE(MivToolRunner::executeDefAction(def, source, std::nullopt));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/PWNED")));
    ASSERT_EQ(m_presented.size(), 1);
    EXPECT_TRUE(m_presented.first().localizedDescription().contains(u'"' + names.first() + u'"'));
}

// A placeholder means the panel's items wherever the text uses it: inside a
// function, after "shift" or "set --", in a subshell, and whatever the text
// does to the variables it can reach.
TEST_F(ToolRunner, APlaceholderKeepsItsItemsWhereverTheTextUsesIt)
{
    const QStringList names = {QStringLiteral("one b"), QStringLiteral("two"), QStringLiteral("l\nine")};
    for (const QString& name : names)
        writeFile(path(QStringLiteral("source/") + name), "x");
    const MivToolPanelSelection source = panel(QStringLiteral("source"), names);
    const QString out = path(QStringLiteral("argv"));
    const QString recorder = path(QStringLiteral("record"));
    writeFile(recorder,
              QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1'\n").arg(out).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString bare = QStringLiteral("${source selected names}");
    const QString quoted = QStringLiteral("\"[${source selected names}]\"");
    const QString joined = u'[' + names.join(u' ') + u']';

    struct Case
    {
        const char* what;
        QString param;
        QStringList expected;
    };
    const Case cases[] = {
        {"a function", QStringLiteral("x; f() { \"$0\" %1 %2; }; f").arg(quoted, bare), QStringList{joined} + names},
        {"a function's own arguments", QStringLiteral("x; f() { shift; \"$0\" %1 \"$@\"; }; f 1 2").arg(bare),
         names + QStringList{QStringLiteral("2")}},
        {"shift", QStringLiteral("x; shift; shift; \"$0\" %1").arg(bare), names},
        {"set --", QStringLiteral("x; set -- a b c d; \"$0\" %1 %2").arg(bare, quoted), names + QStringList{joined}},
        {"a subshell", QStringLiteral("x; ( set --; \"$0\" %1 ); exit $?").arg(bare), names},
        {"a nested function", QStringLiteral("x; g() { set -- q; \"$0\" %1; }; f() { g; }; f").arg(quoted),
         QStringList{joined}},
        {"a here-document", QStringLiteral("x; \"$0\" \"$(cat <<E\n[%1]\nE\n)\"").arg(bare), QStringList{joined}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(out);
        m_presented.clear();
        const auto process =
            MivToolRunner::executeDefAction(tool(recorder, {c.param}, MivToolRunner::kShellMode), source, std::nullopt);
        ASSERT_TRUE(process);
        ASSERT_TRUE(process->waitForExit());
        EXPECT_EQ(process->exitStatus(), 0);
        EXPECT_TRUE(m_presented.isEmpty());
        QFile recorded(out);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        QStringList got = QString::fromUtf8(recorded.readAll()).split(QChar(0));
        ASSERT_EQ(got.takeLast(), QString());
        EXPECT_EQ(got, c.expected);
    }

    // Text that tries to change the values stops the tool rather than run it
    // with others.
    QFile::remove(out);
    const auto overwritten = MivToolRunner::executeDefAction(
        tool(recorder, {QStringLiteral("x; mivo_tool_values=(other); \"$0\" %1").arg(bare)}, MivToolRunner::kShellMode),
        source, std::nullopt);
    ASSERT_TRUE(overwritten);
    ASSERT_TRUE(overwritten->waitForExit());
    QFile recorded(out);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()), QStringLiteral("x") + QChar(0));
}

// The program's path is the tool author's text: naming a file, it is that
// program whatever it holds; naming none, it is the start of the command
// text, so "~", "$HOME" and a command with options work as typed. The
// panels' names stay out of the text either way.
TEST_F(ToolRunner, APathThatNamesNoFileIsCommandText)
{
    const QString home = path(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/bin")));
    const QByteArray realHome = qgetenv("HOME");
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", realHome); });
    qputenv("HOME", plat::Path::toNative(home));
    const QString out = path(QStringLiteral("argv"));
    const QString script = home + QStringLiteral("/bin/x.sh");
    writeFile(script,
              QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '%1'\n").arg(out).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString name = QStringLiteral("it's $(touch PWNED) a b");
    writeFile(path(QStringLiteral("source/") + name), "x");
    const MivToolPanelSelection source = panel(QStringLiteral("source"), {name});

    struct Case
    {
        QString program;
        QStringList expected;
    };
    const Case cases[] = {
        {QStringLiteral("~/bin/x.sh"), {name}},
        {QStringLiteral("$HOME/bin/x.sh"), {name}},
        {QStringLiteral("~/bin/x.sh --first \"a b\""), {QStringLiteral("--first"), QStringLiteral("a b"), name}},
        {QStringLiteral("cd ~/bin && ./x.sh"), {name}},
        {script, {name}},
        {path(QStringLiteral("a link; touch PWNED")), {name}},
    };
    ASSERT_TRUE(QFile::link(script, path(QStringLiteral("a link; touch PWNED"))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        QFile::remove(out);
        m_presented.clear();
        const MivToolDef def = tool(c.program, {QStringLiteral("${source selected names}")}, MivToolRunner::kShellMode);
        const MivToolArguments arguments = MivToolRunner::expandedArguments(def, source, std::nullopt);
        EXPECT_FALSE(arguments.params.join(u' ').contains(QStringLiteral("PWNED")));
        const auto process = MivToolRunner::executeDefAction(def, source, std::nullopt);
        ASSERT_TRUE(process);
        ASSERT_TRUE(process->waitForExit());
        EXPECT_EQ(process->exitStatus(), 0);
        QFile recorded(out);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        QStringList got = QString::fromUtf8(recorded.readAll()).split(QChar(0));
        ASSERT_EQ(got.takeLast(), QString());
        EXPECT_EQ(got, c.expected);
        for (const QString& place : {home, path(QStringLiteral("source")),
                                     realHome.isEmpty() ? home : QString::fromLocal8Bit(realHome), QDir::currentPath()})
            EXPECT_TRUE(QDir(place).entryList({QStringLiteral("PWNED*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_presented.isEmpty());

    // A link whose target is gone is still the program, never the text of
    // its name: the shell does not find it, and that is told.
    const QString gone = path(QStringLiteral("gone; touch PWNED"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere")), gone));
    const auto process =
        MivToolRunner::executeDefAction(tool(gone, {}, MivToolRunner::kShellMode), source, std::nullopt);
    ASSERT_TRUE(process);
    ASSERT_TRUE(mivtest::waitUntil([&] { return !m_presented.isEmpty(); }));
    EXPECT_EQ(process->exitStatus(), MivToolRunner::kShellNotFound);
    for (const QString& place : {m_dir.path(), QDir::currentPath()})
        EXPECT_TRUE(QDir(place).entryList({QStringLiteral("PWNED*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

} // namespace

namespace {

// What bash does with a shell tool when nothing refuses it: whether it ran
// the marker command "mark" (a function of the tool's own text) or changed
// PATH, each leaving a file in the folder where the tool runs.
struct BashRun
{
    bool ranMarker = false;
    bool changedPath = false;
};

MivToolDef markedTool(const QString& folder, const QString& text)
{
    MivToolDef def;
    def.name = QStringLiteral("Marked");
    def.path = QStringLiteral("cd");
    def.runAsOption = MivToolRunner::kShellMode;
    def.params = QList<MivToolParamDef>{
        MivToolParamDef{
            QStringLiteral("'%1' || exit; mark() { : >> ran; }; mivo_p=$PATH; exec >/dev/null 2>&1\n").arg(folder)},
        MivToolParamDef{text},
        MivToolParamDef{QStringLiteral("\n[ \"$PATH\" = \"$mivo_p\" ] || : >> path-changed")},
    };
    return def;
}

BashRun runPastTheRefusal(const MivToolDef& def, const QString& folder, const MivToolPanelSelection& source)
{
    QFile::remove(folder + QStringLiteral("/ran"));
    QFile::remove(folder + QStringLiteral("/path-changed"));
    const MivToolArguments arguments = MivToolRunner::expandedArguments(def, source, std::nullopt);
    const auto processes = MivExec::prepareTaskWithLaunchPath(def.path, &arguments.params, def.runAsOption, nullptr,
                                                              &arguments.shellArguments);
    EXPECT_EQ(processes.size(), 1u);
    if (processes.size() != 1)
        return {};
    processes.front()->setOutputMode(plat::Process::OutputMode::Discard);
    EXPECT_TRUE(processes.front()->start());
    processes.front()->waitForExit();
    BashRun run{QFile::exists(folder + QStringLiteral("/ran")),
                QFile::exists(folder + QStringLiteral("/path-changed"))};
    QFile::remove(folder + QStringLiteral("/ran"));
    QFile::remove(folder + QStringLiteral("/path-changed"));
    return run;
}

} // namespace

// The tool's text decides: a name is checked only where the text hands it
// to bash to evaluate, and a tool that passes names as plain words runs
// every name. Each case runs once past the refusal in the real bash (the
// oracle: a marker command that ran, or PATH changed), and once as the
// program starts it; whenever bash ran the name's code, the program
// refused.
TEST_F(ToolRunner, TheTextDecidesWhereANameIsEvaluated)
{
    const QString folder = path(QStringLiteral("source"));
    const QString P = QStringLiteral("${source selected names}");
    struct Case
    {
        QString text;
        QString name;
        bool refused;
        // What the fixture shows: bash runs the name's code, or changes
        // PATH, when nothing refuses the tool.
        bool bashRuns;
    };
    const QString seen = QStringLiteral("declare -A seen; test -v \"seen[%1]\" || echo unseen").arg(P);
    const Case cases[] = {
        // A name in brackets the text writes: bash expands the subscript
        // again where a builtin takes the word as a name.
        {seen, QStringLiteral("backup_$(mark).tar.gz"), true, true},
        {QStringLiteral("printf -v \"a[%1]\" x").arg(P), QStringLiteral("backup_$(mark).tar.gz"), true, true},
        {QStringLiteral("read -r \"a[%1]\" <<< x").arg(P), QStringLiteral("backup_$(mark).tar.gz"), true, true},
        {QStringLiteral("declare -a a=(1); unset \"a[%1]\"").arg(P), QStringLiteral("x_$(mark)"), true, true},
        {QStringLiteral("a=([%1]=1)").arg(P), QStringLiteral("x_$(mark)"), true, true},
        {QStringLiteral("declare -a b=([\"%1\"]=1)").arg(P), QStringLiteral("x_$(mark)"), true, true},
        {QStringLiteral("f() { local -a b=([\"%1\"]=1); }; f").arg(P), QStringLiteral("x_`mark`"), true, true},
        // A compound assignment cut out of a name: a case pattern's ")" or a
        // ")" in ${…} inside, the word's end where the text cuts it.
        {QStringLiteral("for f in %1; do declare -a \"${f%%.*}\"; done").arg(P),
         QStringLiteral("v=($(case x in x) mark;; esac)).tar.gz"), true, true},
        {QStringLiteral("for f in %1; do typeset -a \"${f##*_}\"; done").arg(P),
         QStringLiteral("a_v=(${y:-)} $(mark))"), true, true},
        {QStringLiteral("for f in %1; do g() { local -a \"${f% *}\"; }; g; done").arg(P),
         QStringLiteral("v=($(mark)) x"), true, true},
        // Whatever the name, a builtin that sets the variable it names: PATH
        // with a number is as unsafe as a command.
        {QStringLiteral("test -v \"%1\"").arg(P), QStringLiteral("a[PATH=0]"), true, true},
        {QStringLiteral("printf -v \"%1\" x").arg(P), QStringLiteral("a[PATH=0]"), true, true},
        {QStringLiteral("read -r \"%1\" <<< 1").arg(P), QStringLiteral("a[PATH=0]"), true, true},
        {QStringLiteral("for f in %1; do printf -v \"$f\" 0; done").arg(P), QStringLiteral("PATH"), true, true},
        // The "seen" idiom with names bash only reads.
        {seen, QStringLiteral("photo 1.jpg"), false, false},
        {seen, QStringLiteral("Song [Live at Rock's].ogg"), false, false},
        // An associative array's key is not evaluated; the value is checked
        // all the same, as the text cannot tell which kind of array it is.
        {seen, QStringLiteral("a[PATH=0]"), true, false},
        // Plain words: no name is refused, and none runs.
        {QStringLiteral("echo %1").arg(P), QStringLiteral("invoice[$5].pdf"), false, false},
        {QStringLiteral("cp \"%1\" /dev/null").arg(P), QStringLiteral("cash[$].txt"), false, false},
        {QStringLiteral("for f in %1; do echo \"${f%%.*}\" \"${f#*_}\"; done").arg(P), QStringLiteral("~$report.docx"),
         false, false},
        {QStringLiteral("v=\"%1\"; echo \"$v\"").arg(P), QStringLiteral("a=b.txt"), false, false},
        {QStringLiteral("case \"%1\" in *\\)*) echo p;; *) echo o;; esac").arg(P), QStringLiteral("x[$(mark)]"), false,
         false},
        {QStringLiteral("cat <<< \"%1\"; cat <<E\n%1\nE\n").arg(P), QStringLiteral("`mark`=1"), false, false},
        {QStringLiteral("[ -e \"%1\" ] || echo none").arg(P), QStringLiteral("v=($(mark))"), false, false},
        {QStringLiteral("n=0; for f in %1; do n=$((n + 1)); done; echo $n").arg(P), QStringLiteral("a[$(mark)]"), false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 | %2").arg(c.text, c.name).toStdString());
        writeFile(folder + u'/' + c.name, "x");
        const MivToolPanelSelection source = panel(QStringLiteral("source"), {c.name});
        const MivToolDef def = markedTool(folder, c.text);

        const BashRun bash = runPastTheRefusal(def, folder, source);
        EXPECT_EQ(bash.ranMarker || bash.changedPath, c.bashRuns);
        if (bash.ranMarker || bash.changedPath)
            EXPECT_TRUE(c.refused) << "bash ran the name's code";

        m_presented.clear();
        const auto process = MivToolRunner::executeDefAction(def, source, std::nullopt);
        if (process)
            process->waitForExit();
        EXPECT_EQ(!process, c.refused);
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/ran")));
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/path-changed")));
        QCoreApplication::processEvents();
        EXPECT_EQ(m_presented.size(), c.refused ? 1 : 0);
        QFile::remove(folder + QStringLiteral("/ran"));
        QFile::remove(folder + QStringLiteral("/path-changed"));
        QFile::remove(folder + u'/' + c.name);
    }
}

// What the shell of a tool says on standard error goes on to where the
// program's own standard error goes (here a file), besides being kept for
// telling a failure.
TEST_F(ToolRunner, AShellToolsErrorsReachTheProgramsStandardError)
{
    const QString log = path(QStringLiteral("stderr"));
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    const int file = ::open(plat::Path::toNative(log).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::dup2(file, STDERR_FILENO), STDERR_FILENO);
    ::close(file);
    const auto restore = qScopeGuard([saved] {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    });
    const auto process = MivToolRunner::executeDefAction(
        tool(QStringLiteral("echo"), {QStringLiteral("x; echo said-by-the-tool >&2; ls /mivo-no-such-folder")},
             MivToolRunner::kShellMode),
        std::nullopt, std::nullopt);
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->waitForExit());
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QByteArray text;
    // The reaper passes the lines on as it reads them, maybe just after the exit.
    EXPECT_TRUE(mivtest::waitUntil([&] {
        text += written.readAll();
        return text.contains("said-by-the-tool") && text.contains("mivo-no-such-folder");
    })) << text.toStdString();
}
