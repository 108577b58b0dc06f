// Multi-rename patterns are typed by the user, and the names they work on
// come from wherever the files came from. Whatever both hold, the preview
// ends in bounded time, gives no row a name that leaves its folder, never
// lets two rows of one folder be renamed to one name, and the default
// patterns ("[N]" and "[E]") give every name back unchanged.
//
// Input, a part a line: the name pattern, the extension pattern, the
// counter start, the counter step, a settings byte (case code in the low
// three bits, 0x08 regular expression, the high nibble the counter width),
// the search text, the replacement, then one file name a line (raw bytes;
// a name ending in "/" is a folder). Names no folder can hold are skipped.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/filetools/MivMultiRenameEngine.h"
#include "app/operations/MivFileManager.h"
#include "platform/Path.h"

#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray g_root;

bool isFolderName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0')
           && name.size() <= 255;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    g_root = fuzz::privateFolder("rename-pattern");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const QString namePattern = fuzz::text(input.part());
    const QString extPattern = fuzz::text(input.part());
    const QString start = fuzz::text(input.part());
    const QString step = fuzz::text(input.part());
    const QByteArray flagsPart = input.part();
    const uint8_t flags = flagsPart.isEmpty() ? 0 : uint8_t(flagsPart.at(0));
    const QString find = fuzz::text(input.part());
    const QString replace = fuzz::text(input.part());

    fuzz::emptyFolder(g_root);
    QList<MivFileDataPtr> items;
    int made = 0;
    while (!input.atEnd() && made < 8) {
        QByteArray name = input.part();
        const bool folder = name.endsWith('/');
        if (folder)
            name.chop(1);
        if (!isFolderName(name))
            continue;
        const QByteArray path = g_root + '/' + name;
        if (folder ? ::mkdir(path.constData(), 0700) != 0 : ::mknod(path.constData(), S_IFREG | 0600, 0) != 0)
            continue;
        ++made;
        items.append(
            MivFileDataManager::makeFreshInstanceForURL(plat::Path::toFileQUrl(plat::Path::fromNative(path)), true));
    }

    MivMultiRenameEngine engine;
    engine.loadTableData(items);
    engine.setNamePattern(namePattern);
    engine.setExtPattern(extPattern);
    engine.setCounterStart(start);
    engine.setCounterInterval(step);
    engine.setCounterWidth(flags >> 4);
    engine.setChangeCase(flags & 0x07);
    engine.setReplaceRegExp((flags & 0x08) != 0);
    engine.setReplacedPattern(find);
    engine.setReplacingPattern(replace);
    engine.updateNameAndExt();

    QHash<QString, QSet<QString>> renamedTo;
    for (const MivMultiRenameData& row : engine.records()) {
        FUZZ_CHECK(row.nameNew().size() <= MivMultiRenameEngine::kMaxNameLength, show(row.oldName()));
        if (!row.willRename())
            continue;
        const QString cleaned = MivFileManager::validFileName(row.nameNew());
        FUZZ_CHECK(MivMultiRenameData::isAcceptableName(row.nameNew()), show(row.oldName()), show(row.nameNew()));
        FUZZ_CHECK(!cleaned.contains(QLatin1Char('/')) && !cleaned.isEmpty() && cleaned != QLatin1String(".")
                       && cleaned != QLatin1String(".."),
                   show(row.oldName()), show(cleaned));
        FUZZ_CHECK(!renamedTo[row.path()].contains(cleaned), "two rows renamed to one name", show(cleaned));
        renamedTo[row.path()].insert(cleaned);
    }

    // The defaults on the same rows change nothing.
    MivMultiRenameEngine defaults;
    defaults.loadTableData(items);
    defaults.setNamePattern(QStringLiteral("[N]"));
    defaults.setExtPattern(QStringLiteral("[E]"));
    defaults.updateNameAndExt();
    for (const MivMultiRenameData& row : defaults.records()) {
        FUZZ_CHECK(!row.changed() && row.nameNew() == row.oldName(), "the defaults keep the name", show(row.oldName()),
                   show(row.nameNew()));
    }
    return 0;
}
