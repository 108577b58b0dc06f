/*
 * Holds the state of one running file operation and drives it from start to close through a
 * delegate. Object fields sit together in m_fields and are reached under one mutex, while counters
 * and flags are atomics read without it. start() takes effect once: it measures the sources on a
 * background queue when progress is shown, returns to the main thread and hands the size to
 * doStartWithSize(), which begins the walk with nextSource(). For each step execute() asks the
 * delegate to act, and cancel() pushes the source index past the end before moving on. The sources
 * and the delegate have to be set before start(), because the walk reads both.
 */
#include "app/operations/MivFileOperationData.h"

#include "FileData/IMivCopyFile.h"
#include "FileData/IMivRemoteFile.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "app/operations/IMivAsyncActionDelegate.h"
#include "app/operations/IMivOperationDelegate.h"
#include "app/operations/IMivOperationStep.h"
#include "app/operations/IMivOperationViewContext.h"
#include "app/operations/MivOperationText.h"
#include "app/archives/IMivArchivePlugin.h"
#include "platform/Log.h"
#include "platform/ConcurrentQueue.h"
#include "platform/PathString.h"
#include "platform/Qos.h"

#include <exception>
#include <functional>

std::shared_ptr<MivFileOperationData> MivFileOperationData::create(const std::weak_ptr<IMivOperationDelegate>& delegate)
{
    // The constructor is private, so std::make_shared could not reach it. The record has to live
    // in a shared_ptr, since start() calls shared_from_this().
    return std::shared_ptr<MivFileOperationData>(new MivFileOperationData(delegate));
}

MivFileOperationData::MivFileOperationData(const std::weak_ptr<IMivOperationDelegate>& delegate)
{
    // Written without the lock: no other thread can know the record before create() returns it.
    m_fields.delegate = delegate;
    m_fields.sourceContext = MivCopyContext::create();
    m_fields.destContext = MivCopyContext::create();
}

MivFileOperationData::~MivFileOperationData() = default;

// --- Fields ---

// The fields go through std::invoke rather than ".*", which the analysis
// does not follow: so it sees m_fields used under the lock.
template<typename T>
T MivFileOperationData::readField(T Fields::*field) const
{
    // The return value is copied before the lock is released, so callers own a snapshot that later
    // writes don't change.
    plat::MutexLock lock(m_mutex);
    return std::invoke(field, m_fields);
}

// The type_identity_t parameter takes no part in deduction, so T comes from the field alone and
// the argument converts to it. That is how setDelegate({}) and a plain pointer to a shared_ptr's
// own type can share one template.
template<typename T>
void MivFileOperationData::writeField(T Fields::*field, std::type_identity_t<T> value)
{
    {
        plat::MutexLock lock(m_mutex);
        // After the swap the old value sits in the parameter, which outlives the inner block, so
        // its destructor runs with the mutex free.
        std::swap(std::invoke(field, m_fields), value);
    }
}

qint64 MivFileOperationData::currentArchIndex() const { return readField(&Fields::currentArchIndex); }

std::shared_ptr<IMivOperationStep> MivFileOperationData::fileOp() const { return readField(&Fields::fileOp); }
void MivFileOperationData::setFileOp(const std::shared_ptr<IMivOperationStep>& fileOp) { writeField(&Fields::fileOp, fileOp); }

// Turns the weak pointer into an owning one under the lock. The result is null once the delegate
// is gone, so callers test it, and while they hold it the delegate can't be destroyed during a
// call.
std::shared_ptr<IMivOperationDelegate> MivFileOperationData::delegate() const
{
    plat::MutexLock lock(m_mutex);
    return m_fields.delegate.lock();
}

void MivFileOperationData::setDelegate(const std::weak_ptr<IMivOperationDelegate>& delegate)
{
    writeField(&Fields::delegate, delegate);
}

std::shared_ptr<IMivArchivePlugin> MivFileOperationData::plugin() const
{
    plat::MutexLock lock(m_mutex);
    return m_fields.plugin.lock();
}

MivFileDataPtr MivFileOperationData::archRoot() const { return readField(&Fields::archRoot); }
std::optional<QList<MivFileDataPtr>> MivFileOperationData::archSource() const { return readField(&Fields::archSource); }

MivCopyContextPtr MivFileOperationData::sourceContext() const { return readField(&Fields::sourceContext); }
void MivFileOperationData::setSourceContext(const MivCopyContextPtr& context) { writeField(&Fields::sourceContext, context); }
MivCopyContextPtr MivFileOperationData::destContext() const { return readField(&Fields::destContext); }
void MivFileOperationData::setDestContext(const MivCopyContextPtr& context) { writeField(&Fields::destContext, context); }

QPointer<QObject> MivFileOperationData::sourcePanel() const { return readField(&Fields::sourcePanel); }
void MivFileOperationData::setSourcePanel(QObject* panel) { writeField(&Fields::sourcePanel, QPointer<QObject>(panel)); }
QPointer<QObject> MivFileOperationData::destPanel() const { return readField(&Fields::destPanel); }
void MivFileOperationData::setDestPanel(QObject* panel) { writeField(&Fields::destPanel, QPointer<QObject>(panel)); }

std::shared_ptr<IMivOperationViewContext> MivFileOperationData::viewContext() const { return readField(&Fields::viewContext); }
void MivFileOperationData::setViewContext(const std::shared_ptr<IMivOperationViewContext>& viewContext)
{
    writeField(&Fields::viewContext, viewContext);
}

QString MivFileOperationData::uuid() const { return readField(&Fields::uuid); }
void MivFileOperationData::setUuid(const QString& uuid) { writeField(&Fields::uuid, uuid); }
QString MivFileOperationData::destName() const { return readField(&Fields::destName); }
void MivFileOperationData::setDestName(const QString& destName) { writeField(&Fields::destName, destName); }

void MivFileOperationData::setOption(qint64 option)
{
    MIV_LOG_DEBUG(QStringLiteral("set option: %1").arg(option));
    m_option.store(option);
}

QDateTime MivFileOperationData::startDate() const { return readField(&Fields::startDate); }

// QList shares its data until one side changes it, so handing out the whole list by value stays
// cheap.
QList<MivFileDataPtr> MivFileOperationData::source() const { return readField(&Fields::source); }
void MivFileOperationData::setSource(const QList<MivFileDataPtr>& source) { writeField(&Fields::source, source); }
MivFileDataPtr MivFileOperationData::sourceCtx() const { return readField(&Fields::sourceCtx); }
void MivFileOperationData::setSourceCtx(const MivFileDataPtr& item) { writeField(&Fields::sourceCtx, item); }
MivFileDataPtr MivFileOperationData::dest() const { return readField(&Fields::dest); }
void MivFileOperationData::setDest(const MivFileDataPtr& item) { writeField(&Fields::dest, item); }
MivFileDataPtr MivFileOperationData::destCtx() const { return readField(&Fields::destCtx); }
void MivFileOperationData::setDestCtx(const MivFileDataPtr& item) { writeField(&Fields::destCtx, item); }

std::shared_ptr<IMivOperationStep> MivFileOperationData::processor() const { return readField(&Fields::processor); }
void MivFileOperationData::setProcessor(const std::shared_ptr<IMivOperationStep>& processor)
{
    writeField(&Fields::processor, processor);
}

MivFileDataPtr MivFileOperationData::overwriteDestCtx() const { return readField(&Fields::overwriteDestCtx); }
void MivFileOperationData::setOverwriteDestCtx(const MivFileDataPtr& item) { writeField(&Fields::overwriteDestCtx, item); }
QString MivFileOperationData::customOperationName() const { return readField(&Fields::customOperationName); }
void MivFileOperationData::setCustomOperationName(const QString& name) { writeField(&Fields::customOperationName, name); }
std::shared_ptr<MivOperationGroup> MivFileOperationData::group() const { return readField(&Fields::group); }
void MivFileOperationData::setGroup(const std::shared_ptr<MivOperationGroup>& group)
{
    writeField(&Fields::group, group);
}

// --- Derived values ---

MivFileDataPtr MivFileOperationData::currentSource() const
{
    // The index is -1 until the walk moves it, and equals the number of sources after cancel().
    // Both fall outside the range check below and give no plain source.
    const qint64 index = m_currentSourceIndex.load();
    plat::MutexLock lock(m_mutex);
    const qint64 archIndex = m_fields.currentArchIndex;
    // An archive entry takes precedence over the source list. With two entries, archive index 0
    // gives the first entry, while index 2 is past the end and falls through to the plain source
    // at the source index; an empty entry list falls through as well.
    if (m_fields.archSource && archIndex >= 0 && archIndex < m_fields.archSource->size())
        return m_fields.archSource->at(archIndex);
    if (index >= 0 && index < m_fields.source.size())
        return m_fields.source.at(index);
    return nullptr;
}

QString MivFileOperationData::sourcePath() const
{
    const MivFileDataPtr current = currentSource();
    return current ? current->realPath() : QString();
}

QString MivFileOperationData::sourceEntryPath() const
{
    const MivFileDataPtr current = currentSource();
    return current ? current->sourcePath() : QString();
}

QString MivFileOperationData::destPath() const
{
    const MivFileDataPtr item = dest();
    return item ? item->realPath() : QString();
}

QString MivFileOperationData::destPathBySourceComponent() const
{
    QString name = destName();
    // Tests for null, not for empty: a destName that was set to an empty string is kept as it is.
    // With no name set, a source at /a/x.txt and a destination /b give /b/x.txt.
    if (name.isNull())
        name = plat::PathString::lastPathComponent(sourceEntryPath());
    return plat::PathString::appendingPathComponent(destPath(), name);
}

void MivFileOperationData::setCurrentSourceLeftOut()
{
    const qint64 index = m_currentSourceIndex.load();
    plat::MutexLock lock(m_mutex);
    // One source can fail several times, for instance for several items inside it, and its index
    // is still stored once.
    if (!m_fields.leftOutSources.contains(index))
        m_fields.leftOutSources.append(index);
}

bool MivFileOperationData::sourceLeftOut(qint64 index) const
{
    plat::MutexLock lock(m_mutex);
    return m_fields.leftOutSources.contains(index);
}

bool MivFileOperationData::finished() const
{
    const qint64 index = m_currentSourceIndex.load();
    plat::MutexLock lock(m_mutex);
    // Both sides are signed, so the initial -1 counts as not finished, even with an empty list.
    // With two sources, index 1 is still running and index 2 is finished.
    return index >= m_fields.source.size();
}

// Every kind but the symbolic link goes through measuring and execute(); for a link, start() goes
// straight to the walk and execute() does nothing.
bool MivFileOperationData::asyncOperation() const { return operation() != kSymbolicLink; }

bool MivFileOperationData::archiveProcessing() const
{
    plat::MutexLock lock(m_mutex);
    // Tells whether an entry list is set, not whether it holds anything: an empty list still
    // counts as processing an archive.
    return m_fields.archSource.has_value();
}

std::shared_ptr<IMivAsyncActionDelegate> MivFileOperationData::asyncDelegate() const
{
    // The lock is already released when the owner is asked, so the owner may call back into this
    // record.
    const auto owner = delegate();
    return owner ? owner->asyncDelegate() : nullptr;
}

bool MivFileOperationData::copyOrMoveOperation() const
{
    const qint32 kind = operation();
    return kind == kCopy || kind == kMove;
}

bool MivFileOperationData::compressOperation() const
{
    const qint32 kind = operation();
    return kind == kDecompress || kind == kCompress;
}

bool MivFileOperationData::folderOperation() const
{
    const MivFileDataPtr current = currentSource();
    const MivFileDataPtr target = dest();
    // Both ends have to exist and be folders; a missing source or destination answers false.
    return current && target && current->folder() && target->folder();
}

bool MivFileOperationData::remoteOperation() const
{
    const MivFileDataPtr current = currentSource();
    const MivFileDataPtr target = dest();
    // One remote end is enough. A dynamic_cast of a null pointer gives null, so a missing item
    // counts as not remote.
    return dynamic_cast<const IMivRemoteFile*>(current.get()) || dynamic_cast<const IMivRemoteFile*>(target.get());
}

bool MivFileOperationData::mergeOperation() const { return mergeFolders() && copyOrMoveOperation() && folderOperation(); }

bool MivFileOperationData::localSystemOperation() const
{
    // Defined by exclusion, so trash and symbolic links count as local too, as long as neither end
    // is remote.
    return !mergeOperation() && !remoteOperation() && !compressOperation();
}

// --- Running ---

void MivFileOperationData::start()
{
    // The exchange sets the flag and reads its old value in one step, so of two concurrent calls
    // one goes on and the other returns.
    if (m_started.exchange(true))
        return;
    writeField(&Fields::startDate, QDateTime::currentDateTimeUtc());
    if (asyncOperation() && showProgress()) {
        // The block keeps the record alive until its size is handed over.
        auto self = shared_from_this();
        MivExec::runAsync(
            [self] {
                // The walk starts whatever the measuring did: an item that
                // throws costs the size, never the operation.
                quint64 size = 0;
                try {
                    // Runs ahead of the measuring and inside the same try: if it throws, nothing
                    // is measured and the size stays 0.
                    self->copyDataFromContextToRemoteSources();
                    size = self->calculateSizeForOperationData();
                } catch (const std::exception& exception) {
                    MIV_LOG_ERROR(QStringLiteral("Size calculation failed: %1").arg(QString::fromLocal8Bit(exception.what())));
                } catch (...) {
                    MIV_LOG_ERROR(QStringLiteral("Size calculation failed: unknown exception"));
                }
                const QVariant number = QVariant::fromValue(size);
                // The walk of an operation with progress belongs to the main thread, so the size
                // is carried there instead of being stored from the queue.
                MivExec::runOnMainThreadAsync([self, number] { self->doStartWithSizeNumber(number); });
            },
            plat::ConcurrentQueue::global(plat::GlobalQueuePriority::qos(plat::GlobalQueuePriority::Default)));
        return;
    }
    // Without progress, or for a symbolic link, nothing is measured: the walk begins at once on
    // the calling thread with size 0.
    doStartWithSize(0);
}

void MivFileOperationData::doStartWithSizeNumber(const QVariant& size) { doStartWithSize(size.toULongLong()); }

void MivFileOperationData::doStartWithSize(quint64 size)
{
    m_size.store(qint64(size));
    MIV_LOG_DEBUG(QStringLiteral("Start file operation with size: %1").arg(qint64(size)));
    // False means there was no source to begin with, so no step will run and the view, if there is
    // one, is closed here.
    if (nextSource(false))
        return;
    if (const auto view = viewContext()) {
        MIV_LOG_DEBUG(QStringLiteral("Close view: 0x%1 for operation: %2")
                          .arg(reinterpret_cast<quintptr>(view.get()), 0, 16)
                          .arg(description()));
        view->closeView();
    }
}

void MivFileOperationData::execute()
{
    const auto owner = delegate();
    if (!owner || !asyncOperation())
        return;
    MIV_LOG_DEBUG(QStringLiteral("Execute operation: %1 on delegate: 0x%2")
                      .arg(description())
                      .arg(reinterpret_cast<quintptr>(owner.get()), 0, 16));
    // Without progress the step runs directly, on the caller's thread and before execute()
    // returns. Otherwise it is queued to the main thread, and the captured owner keeps the
    // delegate alive until then.
    if (!showProgress()) {
        owner->executeCurrentFileAction();
        return;
    }
    MivExec::runOnMainThreadAsync([owner] {
        MIV_LOG_DEBUG(QStringLiteral("Did operation execute on delegate: 0x%1").arg(reinterpret_cast<quintptr>(owner.get()), 0, 16));
        owner->executeCurrentFileAction();
    });
}

void MivFileOperationData::cancelFileOperation()
{
    if (const auto step = fileOp())
        step->cancel();
}

void MivFileOperationData::cancel()
{
    MIV_LOG_INFO(QStringLiteral("Cancel operation: %1").arg(description()));
    // The running work is told to stop first, the system's file operation and then the processor,
    // and the index moves afterwards.
    cancelFileOperation();
    if (const auto running = processor())
        running->cancel();
    {
        // The lock keeps setSource() from replacing the list between reading its size and storing
        // the index. With five sources the index becomes 5, so finished() is true before next()
        // runs. The block ends first because next() calls out to the delegate.
        plat::MutexLock lock(m_mutex);
        m_currentSourceIndex.store(m_fields.source.size());
    }
    next();
}

void MivFileOperationData::resume()
{
    const auto owner = delegate();
    // With no delegate the record stays paused, since nobody could carry on with the file.
    if (!paused() || !owner)
        return;
    // Cleared before the call, so the delegate finds the record running. The index is not moved:
    // the source that was current at the pause is processed.
    setPaused(false);
    owner->processCurrentFile();
}

void MivFileOperationData::close()
{
    const auto owner = delegate();
    MIV_LOG_DEBUG(QStringLiteral("Close operation: %1 on delegate: 0x%2")
                      .arg(description())
                      .arg(reinterpret_cast<quintptr>(owner.get()), 0, 16));
    if (owner)
        owner->finishFileOperation();
}

// Afterwards delegate() answers null, so execute() and resume() return early and close() does no
// more than log.
void MivFileOperationData::closeDelegate() { setDelegate({}); }

// --- Items ---

bool MivFileOperationData::sourceExists(const MivFileDataPtr& item) const
{
    if (!item)
        return false;
    // Items that adopt IMivCopyFile are asked with the context of their side, here the source's;
    // others answer exists() on their own.
    if (auto* copyFile = dynamic_cast<IMivCopyFile*>(item.get()))
        return copyFile->checkExistWithContext(sourceContext());
    return item->exists();
}

bool MivFileOperationData::destExists(const MivFileDataPtr& item) const
{
    if (!item)
        return false;
    // Same choice as in sourceExists(), but with the destination's context, so an item has to be
    // asked through the method for its side.
    if (auto* copyFile = dynamic_cast<IMivCopyFile*>(item.get()))
        return copyFile->checkExistWithContext(destContext());
    return item->exists();
}

MivFileDataPtr MivFileOperationData::prepareOverwriteContext() const
{
    const MivFileDataPtr target = dest();
    if (!target)
        return nullptr;
    const MivFileDataPtr current = currentSource();
    // The child takes the name the copy would get, destName or else the source's own, and is a
    // folder if the current source is one. It is returned and not stored; setOverwriteDestCtx()
    // does that.
    return target->createChild(plat::PathString::lastPathComponent(destPathBySourceComponent()),
                               current && current->folder());
}

void MivFileOperationData::closeContexts()
{
    closeContext(sourceContext());
    closeContext(destContext());
}

void MivFileOperationData::closeContext(const MivCopyContextPtr& context)
{
    if (!context)
        return;
    // A missing entry, or one of another type, comes out of the QVariant as a null pointer, and
    // the cast below then ends the method. The local copy keeps the item alive during its
    // closeContext() call, even if that call removes the entry from the context.
    const auto object = context->value(QString::fromLatin1(kContextObjectKey)).value<MivFileDataPtr>();
    auto* copyFile = dynamic_cast<IMivCopyFile*>(object.get());
    if (!copyFile)
        return;
    MIV_LOG_DEBUG(QStringLiteral("Close context for object: %1").arg(object->description()));
    copyFile->closeContext(context);
}
