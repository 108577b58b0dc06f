#include "FileData/Local/MivFolderSizeCalculator.h"

#include "FileData/IMivCalculateSizeDelegate.h"
#include "platform/FolderChain.h"
#include "platform/Operation.h"
#include "platform/Path.h"
#include "platform/SizeTotal.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The thread's operation was cancelled (as the items' size calculation
// tests it).
bool cancelled()
{
    const plat::OperationPtr operation = plat::Operation::currentThreadOperation();
    return operation && operation->isCancelled();
}

class FolderWalk
{
public:
    FolderWalk(const std::shared_ptr<IMivCalculateSizeDelegate>& delegate, bool wantsAllocated)
        : m_delegate(delegate)
        , m_wantsAllocated(wantsAllocated)
    {
    }

    // Folders are entered one name at a time below open descriptors, so a
    // tree of any depth is counted whole, without recursion and with a few
    // descriptors open.
    void run(const QByteArray& root)
    {
        // The folder asked for may itself be reached through a link; below
        // it no link is followed.
        plat::FolderChain chain;
        if (chain.adopt(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), root,
                        plat::FolderChain::Names::Listed)
            != 0)
            return;
        while (chain.isOpen()) {
            QByteArray name;
            if (chain.next(&name)) {
                if (cancelled())
                    return;
                if (countEntry(chain, name))
                    chain.enter(name, plat::FolderChain::Names::Listed);
            } else if (chain.depth() == 0 || chain.leave() != 0) {
                return;
            }
        }
    }

    quint64 total = 0;
    quint64 allocated = 0;

private:
    // Counts one entry of the bottom folder; true for a folder to go into.
    bool countEntry(const plat::FolderChain& chain, const QByteArray& name)
    {
        struct stat status;
        const bool known = ::fstatat(chain.fd(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
        const bool isFolder = known && S_ISDIR(status.st_mode);
        const quint64 size = known && S_ISREG(status.st_mode) ? quint64(status.st_size) : 0;
        if (m_wantsAllocated)
            allocated = plat::addSizes(allocated, known ? quint64(status.st_blocks) * 512 : size);
        total = plat::addSizes(total, size);
        if (m_delegate)
            m_delegate->sizeCalculatedForItem(plat::Path::fromNative(chain.pathOf(name)), total, size, isFolder);
        return isFolder;
    }

    const std::shared_ptr<IMivCalculateSizeDelegate> m_delegate;
    const bool m_wantsAllocated;
};

} // namespace

quint64 MivFolderSizeCalculator::fastFolderSizeAtURL(const QUrl& url,
                                                     const std::shared_ptr<IMivCalculateSizeDelegate>& delegate,
                                                     quint64* allocatedSize)
{
    return fastFolderSizeAtPath(plat::Path::fromFileUrl(url), delegate, allocatedSize);
}

quint64 MivFolderSizeCalculator::fastFolderSizeAtPath(const QString& path,
                                                      const std::shared_ptr<IMivCalculateSizeDelegate>& delegate,
                                                      quint64* allocatedSize)
{
    if (path.isEmpty() || cancelled())
        return 0;
    FolderWalk walk(delegate, allocatedSize != nullptr);
    walk.run(plat::Path::toNative(path));
    if (allocatedSize)
        *allocatedSize = walk.allocated;
    return walk.total;
}
