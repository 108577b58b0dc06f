/*
 * Splits a path into a folder and a leaf name and returns a holder of the open folder, reused
 * through the copy context under one key per side. forFile asks the context first and opens a
 * folder only when the stored path differs; release empties both keys. The descriptor is closed in
 * the destructor, so it lasts as long as the context or a caller shares the object.
 */
#include "FileData/Transfer/MivOpenFolder.h"

#include "FileData/Transfer/MivCopyContext.h"
#include "platform/Path.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

QString keyOf(MivOpenFolder::Side side)
{
    return side == MivOpenFolder::Side::Source ? QStringLiteral("mivo.open-folder.source")
                                               : QStringLiteral("mivo.open-folder.target");
}

} // namespace

std::shared_ptr<MivOpenFolder> MivOpenFolder::forFile(const MivCopyContextPtr& context, Side side, const QString& path,
                                                      QByteArray* name)
{
    if (!context || !plat::Path::isNameable(path))
        return nullptr;
    // Only a folder and one name in it: anything else ("name/", "/", a bare
    // name, "." or "..") keeps its own way through the whole path.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView leaf = QStringView(path).mid(slash + 1);
    if (slash < 0 || leaf.isEmpty() || leaf == QLatin1String(".") || leaf == QLatin1String(".."))
        return nullptr;
    // For "/a/b/c.txt" the slash is at 4, giving "/a/b" and "c.txt". For "/c.txt" it is at 0, and
    // the folder must stay "/" rather than become empty.
    const QStringView folder = slash == 0 ? QStringView(path).left(1) : QStringView(path).left(slash);
    const QString key = keyOf(side);
    auto held = std::static_pointer_cast<MivOpenFolder>(context->object(key));
    if (!held || held->m_path != folder) {
        const QString opened = folder.toString();
        const int fd = plat::Path::open(opened, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        held.reset(new MivOpenFolder(fd, opened));
        // Takes the place of this side's previous folder; a caller still holding that one keeps
        // its descriptor open.
        context->setObject(key, held);
    }
    *name = plat::Path::toNative(leaf.toString());
    return held;
}

MivOpenFolder::MivOpenFolder(int fd, QString path)
    : m_fd(fd)
    , m_path(std::move(path))
{
}

void MivOpenFolder::release(const MivCopyContextPtr& context)
{
    if (!context)
        return;
    context->setObject(keyOf(Side::Source), nullptr);
    context->setObject(keyOf(Side::Target), nullptr);
}

MivOpenFolder::~MivOpenFolder() { ::close(m_fd); }
