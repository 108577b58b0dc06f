#include "app/archives/MivZipRoot.h"

#include "app/archives/MivZipEntry.h"
#include "app/archives/MivZipFileData.h"
#include "app/archives/MivZipReader.h"
#include "app/archives/MivZipSharedReader.h"
#include "app/archives/MivZipWriter.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "app/archives/MivArchEntry.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sys/stat.h>

#include <zip.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

constexpr qint64 kReadOnly = -34;

QString tr(const char* text) { return QCoreApplication::translate("MivZipRoot", text); }

QByteArray rawNameOf(const MivArchNodePtr& node)
{
    const auto record = node ? std::dynamic_pointer_cast<MivZipEntry>(node->entry()) : nullptr;
    return record ? record->rawName() : QByteArray();
}

} // namespace

MivZipRoot::MivZipRoot(const QString& path, const MivFileDataPtr& local, const MivFileDataPtr& remote,
                       const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
    : MivArchiveTreeRoot(local, remote, delegate)
    , m_path(path)
{
}

MivZipRoot::MivZipRoot(const QString& path, const std::shared_ptr<IMivArchivePasswordDelegate>& delegate, int level)
    : MivArchiveTreeRoot(nullptr, nullptr, delegate)
    , m_path(path)
    , m_fresh(true)
    , m_levelFromArchive(true)
    , m_level(level < 0 ? kDefaultLevel : std::min(level, 9))
{
}

QList<MivArchEntryPtr> MivZipRoot::resolveEntries(plat::Error* error)
{
    // A new archive holds nothing until its first commit.
    if (m_fresh.load())
        return {};
    // A sound archive is listed from its directory alone; libzip reads the
    // rest, and a file that is not a zip lists as empty, the error saying why.
    std::optional<QList<MivArchEntryPtr>> read = MivZipReader::directoryEntries(m_path);
    if (!read) {
        const std::unique_ptr<MivZipReader> reader = MivZipReader::open(m_path, error);
        read = reader ? reader->entries() : QList<MivArchEntryPtr>();
    }
    QList<MivArchEntryPtr> entries = std::move(*read);
    if (!m_levelFromArchive.load()) {
        // New entries are packed as the archive's first file was.
        for (const MivArchEntryPtr& entry : entries) {
            const auto record = std::dynamic_pointer_cast<MivZipEntry>(entry);
            if (!record || record->folder() || !record->linkPath().isEmpty())
                continue;
            m_level.store(record->stored() ? 0 : kDefaultLevel);
            m_levelFromArchive.store(true);
            break;
        }
    }
    const bool encrypted = std::any_of(entries.cbegin(), entries.cend(),
                                       [](const MivArchEntryPtr& entry) { return entry && entry->crypted(); });
    // Asked once a root: a refused password is not asked for at every
    // listing. The delegate may wait for the user, which the GUI thread
    // must never do: a listing there asks nothing and leaves the question
    // to the next one on a worker.
    if (encrypted && password().isEmpty() && !MivExec::isMainThread() && !m_passwordAsked.exchange(true)) {
        // Whoever was asked hears why the entries stay unreadable; without
        // a delegate, reading one tells.
        const PasswordOutcome outcome = applyPassword();
        if ((outcome == PasswordOutcome::NotGiven || outcome == PasswordOutcome::Refused) && error && !*error) {
            const QString name = operData() ? operData()->name() : m_path;
            *error = MivZipReader::makeError(
                MivZipReader::kEntryUnreadable,
                (outcome == PasswordOutcome::Refused
                     ? tr("The password for “%1” is wrong: its encrypted entries cannot be read.")
                     : tr("No password was given for “%1”: its encrypted entries cannot be read."))
                    .arg(name));
        }
    }
    return entries;
}

void MivZipRoot::processPassword(const QString& password)
{
    plat::Error error;
    const std::unique_ptr<MivZipReader> reader = MivZipReader::open(m_path, &error);
    if (!reader)
        throw std::runtime_error(error.description().toStdString());
    zip_t* archive = reader->archive();
    const QByteArray secret = password.toUtf8();
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t info;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &info) != 0 || !(info.valid & ZIP_STAT_ENCRYPTION_METHOD)
            || info.encryption_method == ZIP_EM_NONE)
            continue;
        zip_file_t* file = zip_fopen_index_encrypted(archive, zip_uint64_t(i), 0, secret.constData());
        if (!file)
            throw std::runtime_error(zip_strerror(archive));
        // The old encryption's check byte lets one wrong password in 256
        // pass: reading into the entry tells.
        char buffer[16384];
        const zip_int64_t read = zip_fread(file, buffer, sizeof buffer);
        const std::string failure = read < 0 ? std::string(zip_file_strerror(file)) : std::string();
        zip_fclose(file);
        if (read < 0)
            throw std::runtime_error(failure);
        MIV_LOG_DEBUG(QStringLiteral("The password opens %1").arg(m_path));
        return;
    }
}

bool MivZipRoot::doCheckExists(const QString& entryId)
{
    const MivArchNodePtr node = lookupNode(entryId);
    return node && std::dynamic_pointer_cast<MivZipEntry>(node->entry()) != nullptr;
}

MivFileDataPtr MivZipRoot::createArchiveData(const MivArchNodePtr& node)
{
    if (!node)
        return nullptr;
    return MivFileData::makeItem<MivZipFileData>(
        node, std::static_pointer_cast<MivArchiveTreeRoot>(std::const_pointer_cast<MivFileData>(shared_from_this())));
}

bool MivZipRoot::checkWritable(plat::Error* error) const
{
    if (!remote())
        return true;
    plat::Error::assign(
        error,
        MivErrorPresenter::makeFileOperationErrorWithCode(
            kReadOnly, tr("The zip archive “%1” is on a server and cannot be changed.").arg(remote()->displayInfo())));
    return false;
}

std::shared_ptr<MivZipWriter> MivZipRoot::writerForContext(const MivCopyContextPtr& context)
{
    return MivZipWriter::forContext(context, m_path,
                                    [this] { return std::make_shared<MivZipWriter>(m_path, m_fresh.load()); });
}

bool MivZipRoot::commit(const std::shared_ptr<MivZipWriter>& writer, plat::Error* error)
{
    if (!writer || !writer->hasChanges())
        return true;
    const bool written = writer->commit(error);
    if (written)
        m_fresh.store(false);
    // Placeholders of entries that were not written go too.
    reload(nullptr);
    return written;
}

plat::Error MivZipRoot::commitNow(const std::function<void(MivZipWriter&)>& change)
{
    plat::Error error;
    if (!checkWritable(&error))
        return error;
    const auto writer = writerForContext(nullptr);
    change(*writer);
    commit(writer, &error);
    return error;
}

MivArchEntryPtr MivZipRoot::addOnCreateForRoot(const QString& parentId, const QString& fileName, const MivArchNodePtr&,
                                               const QString& linkPath, const MivFileDataPtr& source,
                                               const MivCopyContextPtr& context, plat::Error* error)
{
    if (!checkWritable(error))
        return nullptr;
    MivZipWriter::Entry entry;
    entry.name = parentId + fileName;
    const qint64 posix = source ? source->posix().value_or(0) : 0;
    const auto permissions = quint32(posix & 07777);
    if (!linkPath.isEmpty()) {
        while (entry.name.endsWith(QLatin1Char('/')))
            entry.name.chop(1);
        entry.mode = S_IFLNK | (permissions ? permissions : 0777);
        const QByteArray target = linkPath.toUtf8();
        if (!entry.data.append(target.constData(), target.size(), error))
            return nullptr;
    } else if (entry.name.endsWith(QLatin1Char('/'))) {
        entry.mode = S_IFDIR | (permissions ? permissions : 0755);
    } else {
        entry.mode = S_IFREG | (permissions ? permissions : 0644);
    }
    if (entry.name.isEmpty())
        return nullptr;
    entry.date =
        source && source->modificationDate().isValid() ? source->modificationDate() : QDateTime::currentDateTime();
    entry.level = level();
    entry.replaces = rawNameOf(lookupNode(entry.name));
    const QString name = entry.name;
    const auto writer = writerForContext(context);
    plat::Error failure;
    bool written = writer->add(std::move(entry), &failure);
    // Outside an operation the entry is written now.
    if (written && !context)
        written = commit(writer, &failure);
    if (!written) {
        plat::Error::assign(error, failure);
        return nullptr;
    }
    return std::make_shared<MivArchEntry>(name);
}

plat::Error MivZipRoot::doRemove(const QString& entryId)
{
    QByteArray raw = rawNameOf(lookupNode(entryId));
    if (raw.isEmpty())
        raw = entryId.toUtf8();
    return commitNow([&raw](MivZipWriter& writer) { writer.remove(raw); });
}

plat::Error MivZipRoot::removeSubtree(const MivArchNodePtr& node)
{
    if (!node)
        return plat::Error();
    // A link's own children only: what it points to is not below it.
    QList<QByteArray> names;
    // A file the archive gives under a folder's name is hidden by the
    // folder and would be listed again once the folder went.
    QList<QByteArray> hidden;
    std::vector<MivArchNodePtr> pending{node};
    while (!pending.empty()) {
        const MivArchNodePtr current = pending.back();
        pending.pop_back();
        const QByteArray raw = rawNameOf(current);
        if (!raw.isEmpty())
            names.append(raw);
        if (const QString id = current->entryId(); id.endsWith(QLatin1Char('/'))) {
            hidden.append(id.chopped(1).toUtf8());
            if (raw.endsWith('/'))
                hidden.append(raw.chopped(1));
        }
        for (const MivArchNodePtr& child : current->childrenNodes())
            pending.push_back(child);
    }
    if (names.isEmpty()) {
        // Synthesized folders are in the tree only.
        plat::RecursiveMutexLock lock(m_objectLock);
        if (const auto current = tree())
            current->removeNode(node);
        return plat::Error();
    }
    return commitNow([&names, &hidden](MivZipWriter& writer) {
        for (const QByteArray& raw : names)
            writer.remove(raw);
        for (const QByteArray& raw : hidden)
            writer.removeIfStored(raw);
    });
}

void MivZipRoot::closeContext(const MivCopyContextPtr& context)
{
    MivArchiveTreeRoot::closeContext(context);
    MivZipSharedReader::closeInContext(context, m_path);
    const auto writer = MivZipWriter::takeFromContext(context, m_path);
    plat::Error error;
    if (writer && !commit(writer, &error) && error)
        MivErrorPresenter::presentAsyncError(error, false);
}

void MivZipRoot::onClose()
{
    // A new archive ends here at the latest: one that got no entries is
    // still an archive.
    if (m_fresh.load() && !QFileInfo::exists(m_path)) {
        plat::Error error;
        if (MivZipWriter::writeEmpty(m_path, &error))
            m_fresh.store(false);
        else
            MivErrorPresenter::presentAsyncError(error, false);
    }
    MivArchiveTreeRoot::onClose();
}
