/*
 * Presents an archive file as a tree root and turns additions and removals into rewrites of the
 * whole file. Additions fill a writer from writerForContext() and end in commitWriter(), which
 * adds the old entries and reloads the tree; with a copy context that waits for closeContext(),
 * without one it follows at once. A removal makes a writer of its own and copies everything but
 * the removed names. Two atomics steer this: the content format picks the key prefix, and the
 * rewrite format decides whether and as what the archive is written.
 */
#include "app/archives/MivLibArchiveRoot.h"

#include "app/archives/MivLibArchiveEntry.h"
#include "app/archives/MivLibArchiveFileData.h"
#include "app/archives/MivLibArchiveReader.h"
#include "app/archives/MivLibArchiveWriter.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Path.h"

#include <QCoreApplication>
#include <QHash>

#include <sys/stat.h>

// Lets the writer travel in the QVariant values of a copy context.
Q_DECLARE_METATYPE(std::shared_ptr<MivLibArchiveWriter>)

namespace {

constexpr qint64 kReadOnly = -34;

QString tr(const char* text) { return QCoreApplication::translate("MivLibArchiveRoot", text); }

// One commit of an archive at a time, each over what the last one left.
plat::Mutex& commitLock()
{
    // One lock for the whole process, so commits of different archives wait for each other too.
    static plat::Mutex lock;
    return lock;
}

bool fileExists(const QString& path)
{
    struct stat info
    {};
    return plat::Path::stat(path, &info) == 0;
}

} // namespace

MivLibArchiveRoot::MivLibArchiveRoot(const QString& path, const MivLibArchiveFormat& format,
                                     const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                     const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
    : MivArchiveTreeRoot(local, remote, delegate)
    , m_path(path)
    , m_format(format)
{
    // Made where archives are entered (never the GUI thread): the keys of
    // its items name the content's format from the start.
    detectContent();
}

MivLibArchiveRoot::MivLibArchiveRoot(const QString& path, const MivLibArchiveFormat& format)
    : MivArchiveTreeRoot(nullptr, nullptr, nullptr)
    , m_path(path)
    , m_format(format)
    , m_newArchive(true)
{
    // With both formats set here, rewriteFormat() does not find kNotRead and look for a file that
    // may not be there yet.
    m_contentFormat.store(format.format);
    m_rewriteFormat.store(format.format);
}

void MivLibArchiveRoot::detectContent() const
{
    const MivLibArchiveReader::Detected detected = MivLibArchiveReader::detect(m_path);
    m_rewriteFormat.store(detected.rewrittenAs);
    m_contentFormat.store(detected.format);
}

int MivLibArchiveRoot::rewriteFormat() const
{
    // kNotRead is not kUnknown: content found to be unknown is an answer already, and is not
    // looked for again here.
    if (m_rewriteFormat.load() == kNotRead)
        detectContent();
    return m_rewriteFormat.load();
}

QString MivLibArchiveRoot::prefix() const
{
    const int content = m_contentFormat.load();
    // For a root opened as gzip whose content is 7z, the loop returns the 7z format's prefix.
    // Content that matches no supported format falls back to the prefix of m_format.
    if (content != m_format.format) {
        for (const MivLibArchiveFormat& each : MivLibArchiveFormat::allSupported()) {
            if (each.format == content)
                return each.rootPrefix;
        }
    }
    return m_format.rootPrefix;
}

bool MivLibArchiveRoot::holdsFolders() const { return rewriteFormat() != MivLibArchiveFormat::kAr; }

bool MivLibArchiveRoot::indexesEntries() const
{
    if (m_newArchive)
        return false;
    const int format = rewriteFormat();
    return format == MivLibArchiveFormat::k7z || format == MivLibArchiveFormat::kAr
           || format == MivLibArchiveFormat::kIso;
}

QList<MivArchEntryPtr> MivLibArchiveRoot::resolveEntries(plat::Error* error)
{
    // Before its first commit a new archive has no file, which lists as empty and without an
    // error. Once the file is there it is listed like any other.
    if (m_newArchive && !fileExists(m_path))
        return {};
    // The file may have been replaced since the last listing, so the formats are read again along
    // with the entries.
    detectContent();
    QList<MivArchTree::LeftOut> leftOut;
    MivArchTree::SharedBytes shared;
    QList<MivArchEntryPtr> entries = MivLibArchiveReader::listEntries(m_path, error, &leftOut, &shared);
    // Handed over even when the listing failed part way, since the entries read before the failure
    // are returned as well.
    setLeftOutOfListing(std::move(leftOut));
    setSharedBytesOfListing(std::move(shared));
    return entries;
}

bool MivLibArchiveRoot::doCheckExists(const QString& entryId)
{
    // Only what the archive holds exists: a placeholder made for a path it
    // lacks does not.
    const MivArchNodePtr node = lookupNode(entryId);
    // The cast gives null both for a node without an entry and for an entry of another type.
    return node && std::dynamic_pointer_cast<MivLibArchiveEntry>(node->entry()) != nullptr;
}

MivFileDataPtr MivLibArchiveRoot::createArchiveData(const MivArchNodePtr& node)
{
    if (!node)
        return nullptr;
    // The item is given a shared pointer to this root, so the root must itself be held by one.
    return MivFileData::makeItem<MivLibArchiveFileData>(
        node, std::static_pointer_cast<MivArchiveTreeRoot>(std::const_pointer_cast<MivFileData>(shared_from_this())));
}

bool MivLibArchiveRoot::modifiableArchive() const
{
    return m_format.compressAllowed && rewriteFormat() != MivLibArchiveFormat::kUnknown;
}

bool MivLibArchiveRoot::writable() const { return modifiableArchive() && (m_newArchive || fileExists(m_path)); }
bool MivLibArchiveRoot::deletable() const
{
    // A new archive skips the base class's conditions here and in the three methods below, but
    // none of them skips modifiableArchive().
    return m_newArchive ? modifiableArchive() : MivArchiveTreeRoot::deletable() && modifiableArchive();
}
bool MivLibArchiveRoot::makeFileAllowed() const
{
    return (m_newArchive || MivArchiveTreeRoot::makeFileAllowed()) && modifiableArchive();
}
bool MivLibArchiveRoot::makeFolderAllowed() const
{
    return (m_newArchive || MivArchiveTreeRoot::makeFolderAllowed()) && modifiableArchive();
}
bool MivLibArchiveRoot::copyAllowed() const
{
    return (m_newArchive || MivArchiveTreeRoot::copyAllowed()) && modifiableArchive();
}

plat::Error MivLibArchiveRoot::readOnlyError() const
{
    return MivLibArchiveReader::makeError(kReadOnly, tr("“%1” cannot be changed").arg(m_path));
}

QString MivLibArchiveRoot::writerKey() const { return QStringLiteral("libarchive-writer:") + m_path; }

std::shared_ptr<MivLibArchiveWriter> MivLibArchiveRoot::writerForContext(const MivCopyContextPtr& context,
                                                                         plat::Error* error)
{
    if (!modifiableArchive()) {
        plat::Error::assign(error, readOnlyError());
        return nullptr;
    }
    // Held from the lookup to the store, so two threads of one operation cannot each make a writer
    // for the same archive and lose the entries of one.
    static plat::Mutex making;
    plat::MutexLock lock(making);
    if (context) {
        if (auto writer = context->value(writerKey()).value<std::shared_ptr<MivLibArchiveWriter>>())
            return writer;
    }
    std::shared_ptr<MivLibArchiveWriter> writer = MivLibArchiveWriter::create(m_path, rewriteFormat(), error);
    // Without a context nothing else keeps the writer, so the caller has to commit it or its
    // entries are dropped.
    if (writer && context)
        context->setValue(writerKey(), QVariant::fromValue(writer));
    return writer;
}

bool MivLibArchiveRoot::commitWriter(const std::shared_ptr<MivLibArchiveWriter>& writer, plat::Error* error)
{
    if (!writer)
        return false;
    bool done = false;
    {
        plat::MutexLock lock(commitLock());
        // The old entries go in last: copyFrom() passes over names the writer already has, so a
        // new entry replaces the old one of its name. The empty filter keeps all others. If
        // copying fails, commit() is not reached and the archive stays as it was.
        done = (!fileExists(m_path) || writer->copyFrom(m_path, {}, error)) && writer->commit(error);
    }
    if (!done)
        MIV_LOG_ERROR(
            QStringLiteral("(%1) Error in %2: %3")
                .arg(description(), QStringLiteral("commit"), error ? error->localizedDescription() : QString()));
    // Runs after a failure too, and with the lock released, so the tree again shows what the file
    // holds.
    reload();
    return done;
}

void MivLibArchiveRoot::closeContext(const MivCopyContextPtr& context)
{
    MivArchiveTreeRoot::closeContext(context);
    if (!context)
        return;
    // Taking the writer out of the context means a second close finds none and does not commit it
    // twice.
    const auto writer = context->take(writerKey()).value<std::shared_ptr<MivLibArchiveWriter>>();
    plat::Error error;
    // No caller receives this result, so the error is shown instead. It is captured by value
    // because the lambda may run after this method has returned.
    if (writer && !commitWriter(writer, &error))
        MivExec::runAsyncOnMainThread([error] { MivErrorPresenter::presentError(error); });
}

MivArchEntryPtr MivLibArchiveRoot::addOnCreateForRoot(const QString& parentId, const QString& fileName,
                                                      const MivArchNodePtr&, const QString& linkPath,
                                                      const MivFileDataPtr& source, const MivCopyContextPtr& context,
                                                      plat::Error* error)
{
    QString name = parentId + fileName;
    const bool link = !linkPath.isEmpty();
    if (link) {
        // A trailing slash marks a folder in this code, so a link asked for as "a/b/" is written
        // as "a/b". A name of slashes alone leaves nothing to write.
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (name.isEmpty())
            return nullptr;
    }
    const std::shared_ptr<MivLibArchiveWriter> writer = writerForContext(context, error);
    if (!writer)
        return nullptr;
    const QDateTime date = source ? source->modificationDate() : QDateTime();
    bool done = false;
    // The order matters: a link is settled before the slash is looked at, and a folder before the
    // source's own file is read. What is left gets an entry of 0 bytes, which finishEntry()
    // accepts as complete.
    if (link)
        done = writer->addLink(name, linkPath, date, error);
    else if (name.endsWith(QLatin1Char('/')))
        done = writer->addFolder(name, quint32(source ? source->posix().value_or(0755) : 0755), date, error);
    else if (source && source->isLocalFile())
        done = writer->addLocal(name, source->sourcePath(), error);
    else
        done = writer->beginFile(name, 0, 0644, QDateTime(), error) && writer->finishEntry(error);
    if (!done)
        return nullptr;
    if (!context && !commitWriter(writer, error))
        return nullptr;
    MivLibArchiveEntry::Fields fields;
    fields.name = name;
    fields.folder = name.endsWith(QLatin1Char('/'));
    fields.mode = link ? (S_IFLNK | 0777) : fields.folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    // The entry has no place in the archive's order until the archive is listed again. The mode
    // above is likewise a fixed one, not the source's.
    fields.index = -1;
    return std::make_shared<MivLibArchiveEntry>(std::move(fields));
}

plat::Error MivLibArchiveRoot::removeEntries(const QString& entryId)
{
    if (!modifiableArchive())
        return readOnlyError();
    // Both "docs" and "docs/" give the folder "docs/" and the file "docs". The filter below then
    // drops "docs", "docs/" and "docs/a.txt" but keeps "docs2/a.txt", which a prefix without the
    // slash would lose.
    const QString folder = entryId.endsWith(QLatin1Char('/')) ? entryId : entryId + QLatin1Char('/');
    const QString file = entryId.endsWith(QLatin1Char('/')) ? entryId.chopped(1) : entryId;
    plat::Error error;
    bool done = false;
    {
        // The lock covers the copy as well as the commit, so that no other commit made here can
        // replace the archive between the two and be undone.
        plat::MutexLock lock(commitLock());
        const std::shared_ptr<MivLibArchiveWriter> writer =
            MivLibArchiveWriter::create(m_path, rewriteFormat(), &error);
        done = writer
               && writer->copyFrom(
                   m_path, [&](const QString& name) { return name != file && !name.startsWith(folder); }, &error)
               && writer->commit(&error);
    }
    reload();
    return done ? plat::Error() : error;
}

plat::Error MivLibArchiveRoot::doRemove(const QString& entryId) { return removeEntries(entryId); }
