#include "app/operations/MivLocalCopies.h"

#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Path.h"
#include "platform/RemoveTree.h"

#include <QList>

#include <unistd.h>

namespace {

struct Copy
{
    QString folder;
    QString copy;
};

struct Registry
{
    plat::Mutex lock;
    QList<Copy> copies MIV_GUARDED_BY(lock);
};

Registry& registry()
{
    // Never destroyed: workers may still make copies while the program exits.
    static auto* copies = new Registry();
    return *copies;
}

void removeCopy(const Copy& copy)
{
    // A copy of a folder is a tree of the program's own making.
    if (!copy.copy.isEmpty()) {
        if (const int error = plat::removeTree(plat::Path::toNative(copy.copy), plat::RemoveTreeMode::MakeWritable))
            MIV_LOG_WARN(QStringLiteral("The local copy %1 could not be removed: errno %2").arg(copy.copy).arg(error));
    }
    // Only when nothing else is in it.
    ::rmdir(plat::Path::toNative(copy.folder).constData());
}

} // namespace

void MivLocalCopies::add(const QString& folder, const QString& copy)
{
    if (folder.isEmpty())
        return;
    // Nothing outside the folder made for it is ever taken for a copy.
    const bool inside = copy.startsWith(folder + QLatin1Char('/')) && copy.size() > folder.size() + 1;
    Registry& copies = registry();
    plat::MutexLock guard(copies.lock);
    copies.copies.append(Copy{folder, inside ? copy : QString()});
}

void MivLocalCopies::remove(const QString& copy)
{
    if (copy.isEmpty())
        return;
    QList<Copy> found;
    {
        Registry& copies = registry();
        plat::MutexLock guard(copies.lock);
        for (qsizetype i = copies.copies.size() - 1; i >= 0; --i) {
            if (copies.copies.at(i).copy == copy)
                found.append(copies.copies.takeAt(i));
        }
    }
    for (const Copy& each : found)
        removeCopy(each);
}

void MivLocalCopies::removeAll()
{
    QList<Copy> all;
    {
        Registry& copies = registry();
        plat::MutexLock guard(copies.lock);
        all.swap(copies.copies);
    }
    for (const Copy& each : all)
        removeCopy(each);
}

QStringList MivLocalCopies::copies()
{
    Registry& copies = registry();
    plat::MutexLock guard(copies.lock);
    QStringList paths;
    for (const Copy& each : copies.copies)
        paths << each.copy;
    return paths;
}
