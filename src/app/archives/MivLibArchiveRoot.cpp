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

Q_DECLARE_METATYPE(std::shared_ptr<MivLibArchiveWriter>)

namespace {

constexpr qint64 kReadOnly = -34;

QString tr(const char* text) { return QCoreApplication::translate("MivLibArchiveRoot", text); }

// One commit of an archive at a time, each over what the last one left.
plat::Mutex& commitLock()
{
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
}

MivLibArchiveRoot::MivLibArchiveRoot(const QString& path, const MivLibArchiveFormat& format)
    : MivArchiveTreeRoot(nullptr, nullptr, nullptr)
    , m_path(path)
    , m_format(format)
    , m_newArchive(true)
{
    m_contentFormat.store(format.format);
}

QList<MivArchEntryPtr> MivLibArchiveRoot::resolveEntries(plat::Error* error)
{
    if (m_newArchive && !fileExists(m_path))
        return {};
    m_contentFormat.store(MivLibArchiveReader::detect(m_path).singleStream ? MivLibArchiveFormat::kSingleStream
                                                                           : m_format.format);
    return MivLibArchiveReader::listEntries(m_path, error);
}

bool MivLibArchiveRoot::doCheckExists(const QString& entryId)
{
    // Only what the archive holds exists: a placeholder made for a path it
    // lacks does not.
    const MivArchNodePtr node = lookupNode(entryId);
    return node && std::dynamic_pointer_cast<MivLibArchiveEntry>(node->entry()) != nullptr;
}

MivFileDataPtr MivLibArchiveRoot::createArchiveData(const MivArchNodePtr& node)
{
    if (!node)
        return nullptr;
    return MivFileData::makeItem<MivLibArchiveFileData>(
        node, std::static_pointer_cast<MivArchiveTreeRoot>(std::const_pointer_cast<MivFileData>(shared_from_this())));
}

bool MivLibArchiveRoot::modifiableArchive() const
{
    if (!m_format.compressAllowed)
        return false;
    int content = m_contentFormat.load();
    if (content == kNotRead) {
        content =
            MivLibArchiveReader::detect(m_path).singleStream ? MivLibArchiveFormat::kSingleStream : m_format.format;
        m_contentFormat.store(content);
    }
    return content != MivLibArchiveFormat::kSingleStream;
}

bool MivLibArchiveRoot::writable() const { return modifiableArchive() && (m_newArchive || fileExists(m_path)); }
bool MivLibArchiveRoot::deletable() const
{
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
    static plat::Mutex making;
    plat::MutexLock lock(making);
    if (context) {
        if (auto writer = context->value(writerKey()).value<std::shared_ptr<MivLibArchiveWriter>>())
            return writer;
    }
    std::shared_ptr<MivLibArchiveWriter> writer = MivLibArchiveWriter::create(m_path, m_format.format, error);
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
        done = (!fileExists(m_path) || writer->copyFrom(m_path, {}, error)) && writer->commit(error);
    }
    if (!done)
        MIV_LOG_ERROR(
            QStringLiteral("(%1) Error in %2: %3")
                .arg(description(), QStringLiteral("commit"), error ? error->localizedDescription() : QString()));
    reload();
    return done;
}

void MivLibArchiveRoot::closeContext(const MivCopyContextPtr& context)
{
    MivArchiveTreeRoot::closeContext(context);
    if (!context)
        return;
    const auto writer = context->take(writerKey()).value<std::shared_ptr<MivLibArchiveWriter>>();
    plat::Error error;
    if (writer && !commitWriter(writer, &error))
        MivExec::runAsyncOnMainThread([error] { MivErrorPresenter::presentError(error); });
}

MivArchEntryPtr MivLibArchiveRoot::addOnCreateForRoot(const QString& parentId, const QString& fileName,
                                                      const MivArchNodePtr&, const QString&,
                                                      const MivFileDataPtr& source, const MivCopyContextPtr& context,
                                                      plat::Error* error)
{
    const QString name = parentId + fileName;
    const std::shared_ptr<MivLibArchiveWriter> writer = writerForContext(context, error);
    if (!writer)
        return nullptr;
    bool done = false;
    if (name.endsWith(QLatin1Char('/')))
        done = writer->addFolder(name, quint32(source ? source->posix().value_or(0755) : 0755),
                                 source ? source->modificationDate() : QDateTime(), error);
    else if (source && source->isLocalFile())
        done = writer->addLocal(name, source->realPath(), error);
    else
        done = writer->beginFile(name, 0, 0644, QDateTime(), error) && writer->finishEntry(error);
    if (!done)
        return nullptr;
    if (!context && !commitWriter(writer, error))
        return nullptr;
    MivLibArchiveEntry::Fields fields;
    fields.name = name;
    fields.folder = name.endsWith(QLatin1Char('/'));
    fields.mode = fields.folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    fields.index = -1;
    return std::make_shared<MivLibArchiveEntry>(std::move(fields));
}

plat::Error MivLibArchiveRoot::removeEntries(const QString& entryId)
{
    if (!modifiableArchive())
        return readOnlyError();
    const QString folder = entryId.endsWith(QLatin1Char('/')) ? entryId : entryId + QLatin1Char('/');
    const QString file = entryId.endsWith(QLatin1Char('/')) ? entryId.chopped(1) : entryId;
    plat::Error error;
    bool done = false;
    {
        plat::MutexLock lock(commitLock());
        const std::shared_ptr<MivLibArchiveWriter> writer =
            MivLibArchiveWriter::create(m_path, m_format.format, &error);
        done = writer
               && writer->copyFrom(
                   m_path, [&](const QString& name) { return name != file && !name.startsWith(folder); }, &error)
               && writer->commit(&error);
    }
    reload();
    return done ? plat::Error() : error;
}

plat::Error MivLibArchiveRoot::doRemove(const QString& entryId) { return removeEntries(entryId); }
