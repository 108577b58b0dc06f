// A shell tool's parameters are typed by the user or come with imported
// settings; the names they refer to come from anywhere. Whatever the text
// holds, no name or path of the panels enters the command text the shell
// runs, what the expansion puts in for a placeholder leaves the shell
// reading the rest of the text as it would have read it around a plain
// word, a placeholder where bash evaluates arithmetic is told, and a value
// the rule (MivShellNameRule) refuses is told.
//
// The rule is held against bash itself: each name the input gives that
// carries the marker command ("$(mark)" or "`mark`") goes to /bin/bash in
// every place where it reads a word as a name, an element, an assignment or
// arithmetic (BashNameOracle). A name from which bash runs the marker
// anywhere must be refused; among the names whose reading the rule follows
// to the letter (the markers their only substitutions, ASCII, no quote or
// backslash, brackets and parentheses balanced), a refused one must make
// bash run it. Outside those the rule stays on the safe side on purpose.
//
// Input, a part a line: up to 16 parameters (raw bytes, read as the
// program reads names; "\u2424" stands for a line break in one); after a
// line "@names", the names of the files marked in a third panel, which
// stands in for the source panel. The program's path names a file: it is
// the shell's $0.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/tools/MivShellNameRule.h"
#include "app/tools/MivShellQuoteScanner.h"
#include "app/tools/MivToolParamExpander.h"
#include "platform/Path.h"
#include "support/BashNameOracle.h"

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

bool refused(const QString& value) { return MivShellNameRule::evaluation(value) != MivShellNameRule::Evaluation::None; }

bool balanced(QStringView text, QChar open, QChar close)
{
    qsizetype depth = 0;
    for (const QChar c : text) {
        if (c == open)
            ++depth;
        else if (c == close && --depth < 0)
            return false;
    }
    return depth == 0;
}

bool isNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// The names whose reading by bash the rule follows to the letter: the
// markers their only substitutions; ASCII; no quote or backslash; brackets
// balanced, each subscript's name at the start of a word (elsewhere bash
// reaches it only if its arithmetic parses that far); parentheses only
// those of the markers and of "=(…)", not nested (elsewhere bash's parse of
// the words fails first).
bool followedExactly(const QString& name)
{
    QString rest = name;
    rest.remove(QStringLiteral("$(mark)")).remove(QStringLiteral("`mark`"));
    qsizetype open = -1;
    for (qsizetype at = 0; at < rest.size(); ++at) {
        const QChar c = rest.at(at);
        if (c.unicode() > 0x7f || QStringView(u"$`'\"\\").contains(c))
            return false;
        if (c == u'(') {
            if (open >= 0 || at == 0 || rest.at(at - 1) != u'=')
                return false;
            open = at;
        } else if (c == u')') {
            if (open < 0)
                return false;
            open = -1;
        } else if (c == u'[' && at > 0 && isNameCharacter(rest.at(at - 1))) {
            qsizetype start = at;
            while (start > 0 && isNameCharacter(rest.at(start - 1)))
                --start;
            if (start > 0 && rest.at(start - 1) != u' ' && rest.at(start - 1) != u'\t' && rest.at(start - 1) != u'\n')
                return false;
        }
    }
    return open < 0 && balanced(rest, u'[', u']');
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
    QStringList nameTexts;
    QList<QByteArray> made;
    while (named && !input.atEnd() && names.selected.size() < 8) {
        const QByteArray name = input.part();
        if (name.isEmpty() || name.size() > 255 || name == "." || name == ".." || name.contains('/')
            || name.contains('\0'))
            continue;
        const QString path = g_names + u'/' + fuzz::text(name);
        names.selected << make(path, false);
        nameTexts << fuzz::text(name);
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
    FUZZ_CHECK(arguments.arithmeticParam.has_value() == plain.arithmeticWordInserted(),
               "a placeholder in arithmetic goes untold", fuzz::show(command));

    // Whatever the text, a value the rule refuses is told; what is told is
    // a value the rule refuses, handed on itself or within one placeholder's
    // values joined, with the rule's reason.
    const bool anyRefused = std::any_of(arguments.shellArguments.cbegin(), arguments.shellArguments.cend(), refused);
    FUZZ_CHECK(!anyRefused || arguments.evaluatedValue.has_value(), "a value the rule refuses goes untold",
               fuzz::show(command));
    if (arguments.evaluatedValue) {
        const QString& told = *arguments.evaluatedValue;
        FUZZ_CHECK(refused(told), "told of a value the rule passes", fuzz::show(told));
        FUZZ_CHECK(arguments.evaluation == MivShellNameRule::evaluation(told), "told the wrong reason",
                   fuzz::show(told));
        const bool handedOn = std::any_of(arguments.shellArguments.cbegin(), arguments.shellArguments.cend(),
                                          [&](const QString& value) { return value.contains(told); });
        FUZZ_CHECK(handedOn, "told of a value not handed on", fuzz::show(told));
    }

    // The rule against bash: only a name with the marker can make bash run it.
    QStringList asked;
    for (const QString& name : nameTexts) {
        if (name.contains(QLatin1String(mivtest::BashNameOracle::kMarker)) && !asked.contains(name))
            asked << name;
    }
    if (!asked.isEmpty()) {
        fuzz::emptyFolder(plat::Path::toNative(g_oracle));
        const std::vector<QStringList> places = mivtest::BashNameOracle(g_oracle).placesThatRun(asked);
        for (qsizetype index = 0; index < asked.size(); ++index) {
            const QString& name = asked.at(index);
            const QStringList& ran = places[std::size_t(index)];
            FUZZ_CHECK(ran.isEmpty() || refused(name), "bash runs code from a name the rule passes", fuzz::show(name),
                       fuzz::show(ran.join(u'\n')));
            FUZZ_CHECK(!ran.isEmpty() || !refused(name) || !followedExactly(name),
                       "the rule refuses a name bash runs nothing from", fuzz::show(name));
        }
    }
    return 0;
}
