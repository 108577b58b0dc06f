// A shell tool's parameters are typed by the user or come with imported
// settings; the names they refer to come from anywhere. Whatever the text
// holds, no name or path of the panels enters the command text the shell
// runs, what the expansion puts in for a placeholder leaves the shell
// reading the rest of the text as it would have read it around a plain
// word, and a placeholder where bash evaluates arithmetic is told.
//
// Input, a part a line: up to 16 parameters (raw bytes, read as the
// program reads names). The program's path is no command text: it is the
// shell's $0.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/tools/MivShellQuoteScanner.h"
#include "app/tools/MivToolParamExpander.h"
#include "platform/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// In every name and folder of the panels, never in the typed text.
constexpr char16_t kMarker = u'\u2603';

const QLatin1String kPlaceholders[] = {
    QLatin1String("${source selected paths}"), QLatin1String("${source selected names}"),
    QLatin1String("${source context path}"),   QLatin1String("${target selected paths}"),
    QLatin1String("${target selected names}"), QLatin1String("${target context path}"),
};

MivToolPanelSelection g_source;
MivToolPanelSelection g_target;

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
    for (const QString& param : params) {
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    QStringList params;
    while (!input.atEnd() && params.size() < 16)
        params << fuzz::text(input.part()).remove(QChar{kMarker});

    const MivToolArguments arguments = MivToolParamExpander::expandForShell(params, g_source, g_target);
    FUZZ_CHECK(arguments.params.size() == params.size(), "one text per parameter");
    const QString command = MivExec::loginShellCommand(arguments.params);
    FUZZ_CHECK(!command.contains(QChar{kMarker}), "a name in the command text", fuzz::show(command));

    MivShellQuoteScanner expanded;
    expanded.feed(command);
    const MivShellQuoteScanner plain = scanWithPlainWords(params);
    FUZZ_CHECK(expanded == plain, "the references change how the text reads", fuzz::show(command));
    FUZZ_CHECK(arguments.arithmeticParam.has_value() == plain.arithmeticWordInserted(),
               "a placeholder in arithmetic goes untold", fuzz::show(command));
    return 0;
}
