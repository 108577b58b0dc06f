// A shell tool's parameters are typed by the user or come with imported
// settings; the names they refer to come from anywhere. Whatever the text
// holds, no name or path of the panels enters the command text the shell
// runs, what the expansion puts in for a placeholder leaves the shell
// reading the rest of the text as it would have read it around a plain
// word, a placeholder where bash evaluates arithmetic is told, and no
// value that bash would run as code in a subscript is handed to the shell
// (while a name without brackets always is).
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
#include "app/tools/MivShellQuoteScanner.h"
#include "app/tools/MivToolParamExpander.h"
#include "platform/Path.h"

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

// Told apart from the check the expansion makes, by another route: each
// "[" on its own, its subscript running to the "]" that closes it (or to
// the end), holding what bash's expansion or evaluation of a subscript
// acts on.
bool bashMayEvaluate(const QString& value)
{
    for (qsizetype open = value.indexOf(u'['); open >= 0; open = value.indexOf(u'[', open + 1)) {
        qsizetype nested = 0;
        for (qsizetype at = open + 1; at < value.size(); ++at) {
            const QChar c = value.at(at);
            if (c == u']' && nested-- == 0)
                break;
            if (c == u'[')
                ++nested;
            if (QStringView(u"$`'\"\\=").contains(c))
                return true;
            if ((c == u'+' || c == u'-') && at + 1 < value.size() && value.at(at + 1) == c)
                return true;
        }
    }
    return false;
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
    FUZZ_CHECK(arguments.arithmeticParam.has_value() == plain.arithmeticWordInserted(),
               "a placeholder in arithmetic goes untold", fuzz::show(command));

    // Whatever the text, a value bash may run in a subscript is told, and
    // one without brackets never.
    for (const QString& value : arguments.shellArguments) {
        FUZZ_CHECK(!bashMayEvaluate(value) || arguments.evaluatedValue.has_value(),
                   "a value bash may evaluate goes untold", fuzz::show(value), fuzz::show(command));
    }
    if (arguments.evaluatedValue) {
        // The name told, or the values joined that hold it.
        const bool handedOn =
            std::any_of(arguments.shellArguments.cbegin(), arguments.shellArguments.cend(),
                        [&](const QString& value) { return value.contains(*arguments.evaluatedValue); });
        FUZZ_CHECK(handedOn, "told of a value not handed on", fuzz::show(*arguments.evaluatedValue));
        FUZZ_CHECK(arguments.evaluatedValue->contains(u'['), "a value without brackets told",
                   fuzz::show(*arguments.evaluatedValue));
    }
    return 0;
}
