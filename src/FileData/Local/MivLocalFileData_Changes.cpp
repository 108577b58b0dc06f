/*
 * Carries out the changes a local item makes on disk: creating files and folders, renaming,
 * trashing, deleting, and setting permissions, owner, times, tags and label. Each operation works
 * on the item's source path and turns an errno into a plat::Error, which goes to the caller or, in
 * several methods, to the error presenter when no error pointer was given. The permission and date
 * setters all go through updateAttributes, which drops the values held in memory, and their
 * callers then refresh the item. Entries are examined with lstat, so a symbolic link is handled as
 * itself and not as its target.
 */
#include "FileData/Local/MivLocalFileData.h"

#include "FileData/IMivFileDataPropertiesProvider.h"
#include "FileData/Local/MivLocalAttributes.h"
#include "FileData/Local/MivLocalEntries.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "platform/Accounts.h"
#include "platform/Error.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/Trash.h"

#include <QCoreApplication>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Looks texts up in the "MivLocalFileData" translation context, so free functions and members
// share one set of translations.
QString tr(const char* text) { return QCoreApplication::translate("MivLocalFileData", text); }

// A name the kernel takes as one entry of a folder.
bool isEntryName(const QString& name)
{
    // A slash would put the entry in another folder, and "." and ".." always name folders that
    // exist already; the callers report all of these as EINVAL before touching the disk.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
           && plat::Path::isNameable(name);
}

// Fills info only when it returns true. A path that is not nameable fails before lstat is called,
// so errno then says nothing about it.
bool lstatPath(const QString& path, struct stat* info)
{
    return plat::Path::isNameable(path) && ::lstat(plat::Path::toNative(path).constData(), info) == 0;
}

// An attribute of the entry itself; an empty value removes it.
void writeEntryAttribute(const QString& path, const char* name, const QByteArray& value)
{
    using plat::ExtendedAttributes;
    // Empty and absent are thus the same on disk: clearing the tags or the label leaves no
    // attribute behind.
    if (value.isEmpty())
        ExtendedAttributes::remove(path, name, ExtendedAttributes::Links::Entry);
    else
        ExtendedAttributes::set(path, name, value, ExtendedAttributes::Links::Entry);
}

// The leading integer of a text, read leniently (blanks, a sign, digits,
// then whatever follows); nothing without digits.
std::optional<qint64> leadingInteger(const QString& text)
{
    // For "+12abc" the scan starts after the sign at 1 and stops at 3, so "+12" is converted and
    // gives 12.
    const QString trimmed = text.trimmed();
    qsizetype end = (trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(QLatin1Char('+'))) ? 1 : 0;
    const qsizetype digits = end;
    // isDigit also accepts digits of other scripts; the limit of 128 keeps the scan to ASCII.
    while (end < trimmed.size() && trimmed.at(end).isDigit() && trimmed.at(end).unicode() < 128)
        ++end;
    if (end == digits)
        return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.left(end).toLongLong(&ok);
    // A number too large for 64 bits clears ok and so gives nothing instead of a wrapped value.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Builds the "name (id): real name" form that recordIdForTitle takes apart again, so the two must
// change together.
QString accountTitle(const plat::Accounts::Account& account)
{
    // Linux groups have no real name, and many users none either: the
    // account's own name stands in rather than a placeholder.
    const QString realName = account.realName.isEmpty() ? account.name : account.realName;
    // One arg call with three strings fills all the places at once, so a "%1" inside an account
    // name is not taken for a placeholder.
    return QStringLiteral("%1 (%2): %3").arg(account.name, QString::number(account.id), realName);
}

} // namespace

// --- Making ---

MivFileDataPtr MivLocalFileData::makeFileWithName(const QString& name, plat::Error* error)
{
    // A null name returns null and leaves the error untouched, while an empty one goes on and is
    // reported as EINVAL.
    if (name.isNull())
        return nullptr;
    const QString path = plat::PathString::appendingPathComponent(sourcePath(), name);
    if (!isEntryName(name)) {
        plat::Error::assign(error, plat::errorFromErrno(EINVAL, plat::FileAccess::Writing, path));
        return nullptr;
    }
    // Exclusive: an existing file keeps its content.
    const int fd = plat::Path::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0) {
        // Saved at once, since building the message or the error may make calls that overwrite
        // errno.
        const int err = errno;
        if (err == EEXIST) {
            const QString message = tr("File with name '%1' already exists in current folder").arg(name);
            plat::Error::assign(error, MivErrorPresenter::makeFileOperationErrorWithCode(-31, message));
        } else {
            plat::Error::assign(error, plat::errorFromErrno(err, plat::FileAccess::Writing, path));
        }
        return nullptr;
    }
    ::close(fd);
    return MivFileDataManager::makeLocalInstanceForURL(plat::Path::toFileQUrl(path), true, true);
}

MivFileDataPtr MivLocalFileData::makeFolderWithName(const QString& name, plat::Error* error)
{
    if (name.isNull())
        return nullptr;
    const QString path = plat::PathString::appendingPathComponent(sourcePath(), name);
    if (!isEntryName(name)) {
        plat::Error::assign(error, plat::errorFromErrno(EINVAL, plat::FileAccess::Writing, path));
        return nullptr;
    }
    // mkdir fails with EEXIST when anything has that name already, so an existing folder is not
    // handed back as a new one. The process umask still narrows the 0777.
    if (plat::Path::mkdir(path, 0777) != 0) {
        plat::Error::assign(error, plat::errorFromErrno(errno, plat::FileAccess::Writing, path));
        return nullptr;
    }
    return MivFileDataManager::makeLocalInstanceForURL(plat::Path::toFileQUrl(path), true, true);
}

// --- Renaming ---

bool MivLocalFileData::rename(const QString& newName, bool withRefresh, plat::Error* error)
{
    const MivFileDataPtr folder = realParent();
    // The cast also fails for a null parent, so this one test covers an item without a parent; the
    // error is left unset in that case.
    if (!dynamic_cast<MivUrlFileData*>(folder.get()))
        return false;
    if (!isEntryName(newName)) {
        const plat::Error failure = plat::errorFromErrno(EINVAL, plat::FileAccess::Writing, newName);
        MIV_LOG_ERROR(QStringLiteral("File manager rename error: %1").arg(failure.description()));
        if (error)
            *error = failure;
        else
            MivErrorPresenter::presentError(failure);
        return false;
    }
    return rename(sourcePath(), plat::PathString::appendingPathComponent(folder->sourcePath(), newName), withRefresh, error);
}

// An inode number is unique only within its device, so both must match. False also when either
// path cannot be read.
bool MivLocalFileData::isSameEntryAtPath(const QString& path) const
{
    struct stat mine {};
    struct stat other {};
    return lstatPath(sourcePath(), &mine) && lstatPath(path, &other) && mine.st_dev == other.st_dev
           && mine.st_ino == other.st_ino;
}

// Picks one of three ways by what stands at the target: nothing, the same entry, or a different
// one. Replacing happens without a question here, so a caller that wants to ask must do so first.
bool MivLocalFileData::rename(const QString& fromPath, const QString& toPath, bool withRefresh, plat::Error* error)
{
    int err = 0;
    QString errorPath = fromPath;
    struct stat source {};
    struct stat target {};
    if (!lstatPath(fromPath, &source)) {
        // lstatPath sets errno only when it reached lstat; for a path it turned down, errno would
        // be left from some earlier call.
        err = plat::Path::isNameable(fromPath) ? errno : EINVAL;
    } else if (!lstatPath(toPath, &target)) {
        // No target: a move that never takes a name that appears meanwhile.
        err = MivLocalEntries::renameNoReplace(fromPath, toPath);
        errorPath = toPath;
    } else if (source.st_dev == target.st_dev && source.st_ino == target.st_ino && fromPath != toPath) {
        // The same entry under another spelling (a letter-case change on a
        // volume that ignores case, or a second link): through a free
        // temporary name, as such volumes refuse a direct rename.
        QString temporary = MivLocalEntries::moveAside(fromPath, QStringLiteral(".miv"), &err);
        // A null name means the entry could not be moved aside; moveAside was given err to report
        // why, and nothing more is tried. Otherwise "a.txt" to "A.txt" runs as "a.txt", temporary
        // name, "A.txt".
        if (!temporary.isNull()) {
            const QByteArray from = plat::Path::toNative(temporary);
            if (::rename(from.constData(), plat::Path::toNative(toPath).constData()) != 0) {
                err = errno;
                // Puts the entry back under its old name, without overwriting anything that took
                // that name meanwhile; err keeps the reason of the failed rename.
                MivLocalEntries::renameNoReplace(temporary, fromPath);
            } else if (struct stat left {}; ::lstat(from.constData(), &left) == 0 && left.st_ino == source.st_ino) {
                // Two links of one file: the kernel's rename kept both;
                // the old name goes, as a rename promises.
                ::unlink(from.constData());
            }
        }
    } else {
        // A different entry of that name: the caller has chosen to replace it.
        err = MivLocalEntries::replaceEntry(fromPath, toPath);
        if (err)
            MIV_LOG_ERROR(QStringLiteral("Underlying replace error: %1").arg(plat::posixError(err, toPath).description()));
    }

    if (err) {
        const plat::Error failure = plat::errorFromErrno(err, plat::FileAccess::Writing, errorPath);
        MIV_LOG_ERROR(QStringLiteral("File manager rename error: %1").arg(failure.description()));
        if (error)
            *error = failure;
        else
            MivErrorPresenter::presentError(failure);
        return false;
    }
    // Without a refresh the item keeps its old URL, so the caller has to point it at the new path.
    if (withRefresh)
        refreshNePathAfterRename(toPath);
    return true;
}

// The cache is cleared while the item still has its old URL; only then does the new URL go in. The
// extension and the loaded mark are reset before refresh, so that they are worked out again for
// the new name.
void MivLocalFileData::refreshNePathAfterRename(const QString& path)
{
    if (!fileURL().isEmpty())
        clearCache();
    setFileURL(plat::Path::toFileQUrl(path));
    if (!fileURL().isEmpty()) {
        setExtension(QString());
        setLoaded(false);
        refresh();
    }
}

// --- Trash and removal ---

plat::Error MivLocalFileData::trash()
{
    plat::Error failure;
    const QString trashed = plat::Trash::moveToTrash(sourcePath(), &failure);
    if (trashed.isNull())
        return failure;
    // The item follows its file into the trash, so later calls act on the trashed entry and not on
    // the old path.
    setFileURL(plat::Path::toFileQUrl(trashed));
    return plat::Error();
}

// Trashes when the settings ask for it and the manager agrees, and deletes for good otherwise.
// Without a properties provider the entry is deleted directly.
plat::Error MivLocalFileData::remove()
{
    const auto provider = MivFileDataHelpers::fileDataPropertiesProvider();
    if (provider && provider->useTrash() && MivFileDataManager::checkMoveToTrash(selfPtr()))
        return trash();
    const QString path = sourcePath();
    const int err = MivLocalEntries::removeEntry(path);
    if (!err)
        return plat::Error();
    const plat::Error failure = plat::errorFromErrno(err, plat::FileAccess::Writing, path);
    if (failure.is(plat::kFileErrorDomain, plat::fileerr::FileWriteNoPermissionError)) {
        MIV_LOG_INFO(QStringLiteral("Permission denied when attempting to delete the file: %1")
                         .arg(failure.localizedDescription()));
        // The result of the trash attempt replaces the permission error, which is then found only
        // in the log.
        return trash();
    }
    return failure;
}

// --- Attributes ---

bool MivLocalFileData::updateAttributes(const std::optional<qint64>& posix, const QDateTime& creationDate,
                                      const QDateTime& modificationDate, const QString& fileType, const QString& uuid,
                                      const QString& guid, plat::Error* error)
{
    const QString path = sourcePath();
    // Linux keeps the birth time to itself and has no settable file type:
    // both are taken as done, and their marks go so they are read again.
    if (creationDate.isValid())
        removeAttr(QStringLiteral("creationDate"));
    if (!fileType.isNull() && !isFolder())
        removeAttr(QStringLiteral("utiType"));
    // A null title means "leave as it is". A title that yields no id leaves its field unset too,
    // and the other changes still go ahead.
    const auto owner = uuid.isNull() ? std::nullopt : recordIdForTitle(uuid);
    const auto group = guid.isNull() ? std::nullopt : recordIdForTitle(guid);

    // The entry itself is changed, never what a link leads to: a link in a
    // tree would otherwise carry the change anywhere.
    MivLocalAttributes::Change change;
    if (owner)
        change.owner = quint32(owner->first);
    if (group)
        change.group = quint32(group->first);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100644
    // becomes 0644.
    if (posix)
        change.mode = quint32(*posix & 07777);
    // Milliseconds to nanoseconds: 1500 becomes 1500000000.
    if (modificationDate.isValid())
        change.modified = modificationDate.toMSecsSinceEpoch() * 1000000;
    const int err = MivLocalAttributes::change(path, change);

    // Done before err is looked at, so a failed change drops the stored values as well. The base
    // class's setPosix is named outright because this class's own one calls updateAttributes and
    // would recurse without end.
    clearCache();
    // What the disk now holds answers from the next read, not a value
    // stored before.
    MivUrlFileData::setPosix(std::nullopt);
    setOwner(QString());
    setGroup(QString());
    permsUpdated();

    if (!err)
        return true;
    const plat::Error failure = plat::errorFromErrno(err, plat::FileAccess::Writing, path);
    if (error) {
        *error = failure;
    } else {
        MivErrorPresenter::presentError(failure);
        MIV_LOG_ERROR(QStringLiteral("Set attributes error: %1").arg(failure.description()));
    }
    return false;
}

void MivLocalFileData::updateModDate(const QDateTime& date)
{
    plat::Error failure;
    if (!applyModDate(date, &failure))
        MIV_LOG_ERROR(QStringLiteral("Error while updating MOD DATE: %1").arg(failure.description()));
}

bool MivLocalFileData::applyModDate(const QDateTime& date, plat::Error* error)
{
    // Null strings, an unset mode and an invalid creation date leave everything but the
    // modification time alone. An invalid date changes no time either.
    const bool done = updateAttributes(std::nullopt, QDateTime(), date, QString(), QString(), QString(), error);
    refresh();
    return done;
}

// Has no way to return a failure, so it is only logged; the refresh then shows the mode the disk
// really has.
void MivLocalFileData::setPosix(const std::optional<qint64>& posix)
{
    plat::Error failure;
    if (!updateAttributes(posix, QDateTime(), QDateTime(), QString(), QString(), QString(), &failure))
        MIV_LOG_ERROR(QStringLiteral("Error while setting POSIX: %1").arg(failure.description()));
    refresh();
}

bool MivLocalFileData::updatePosix(const std::optional<qint64>& posix, const QString& userID, const QString& groupID,
                                 plat::Error* error)
{
    plat::Error failure;
    const bool done = updateAttributes(posix, QDateTime(), QDateTime(), QString(), userID, groupID, &failure);
    // updateAttributes was given an error pointer and so showed nothing itself; the choice between
    // handing the error on and presenting it is made here, once.
    if (!done && failure) {
        if (error) {
            *error = failure;
            MIV_LOG_ERROR(QStringLiteral("Error while updating POSIX: %1").arg(failure.description()));
        } else {
            MivErrorPresenter::presentError(failure);
        }
    }
    // Runs after a failure too, so the item does not go on showing values that were asked for but
    // not set.
    refresh();
    return done;
}

std::optional<std::pair<qint64, QString>> MivLocalFileData::recordIdForTitle(const QString& title)
{
    const qsizetype open = title.indexOf(QLatin1Char('('));
    if (open < 0)
        return std::nullopt;
    // Drops the blank before the bracket: in "web (33): web" the bracket is at 4, so the name is
    // the first 3 characters and the id text is "33". The lower bound of 0 matters for a title
    // that starts with the bracket, as left with a negative length returns the whole text.
    const QString name = title.left(qMax<qsizetype>(0, open - 1));
    const qsizetype close = title.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0)
        return std::nullopt;
    // An id that is no number names nobody; reading it as 0 would make the
    // file the administrator's.
    const std::optional<qint64> id = leadingInteger(title.mid(open + 1, close - open - 1));
    // The highest 32-bit value, 4294967295, is kept out because chown reads it as "do not change";
    // 4294967294 is the largest id accepted.
    if (!id || *id < 0 || *id > qint64(std::numeric_limits<quint32>::max() - 1))
        return std::nullopt;
    return std::make_pair(*id, name);
}

std::optional<QStringList> MivLocalFileData::availableUsers(bool systemAccounts) const
{
    QStringList titles;
    for (const plat::Accounts::Account& account : plat::Accounts::users()) {
        // Unless system accounts are asked for, names starting with an underscore are left out
        // along with those the platform counts as system users.
        if (!systemAccounts && (account.name.startsWith(QLatin1Char('_')) || plat::Accounts::isSystemUser(account.id)))
            continue;
        titles.append(accountTitle(account));
    }
    return titles;
}

std::optional<QStringList> MivLocalFileData::availableGroups(bool systemAccounts) const
{
    QStringList titles;
    for (const plat::Accounts::Account& account : plat::Accounts::groups()) {
        if (!systemAccounts && (account.name.startsWith(QLatin1Char('_')) || plat::Accounts::isSystemGroup(account.id)))
            continue;
        titles.append(accountTitle(account));
    }
    return titles;
}

// Reduces a list to its first value. A missing attribute and an empty list both give an invalid
// QVariant.
QVariant MivLocalFileData::valForAttr(const QString& attribute, const QVariantMap& attrs)
{
    const QVariant value = attrs.value(attribute);
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        const QVariantList values = value.toList();
        return values.isEmpty() ? QVariant() : values.first();
    }
    return value;
}

// --- Tags and label ---

void MivLocalFileData::setTags(const QStringList& tags)
{
    // The base setters only change what is held in memory, whereas this class's own write to disk.
    // Clearing both read marks makes tags and label come from the disk next time.
    MivUrlFileData::setTags(QStringList());
    MivUrlFileData::setLabelNumber(std::nullopt);
    setBit(TagsRead | LabelRead, false);
    // Commas separate tags in the attribute; a tag cannot carry one.
    QStringList clean;
    for (const QString& tag : tags) {
        // Removing commas before trimming also discards a tag made only of commas and blanks:
        // "red,blue", " , " and "work" are stored as "redblue,work".
        const QString trimmed = QString(tag).remove(QLatin1Char(',')).trimmed();
        if (!trimmed.isEmpty())
            clean.append(trimmed);
    }
    writeEntryAttribute(sourcePath(), "user.xdg.tags", clean.join(QLatin1Char(',')).toUtf8());
}

void MivLocalFileData::setLabelNumber(const std::optional<qint64>& labelNumber)
{
    MivUrlFileData::setLabelNumber(std::nullopt);
    MivUrlFileData::setTags(QStringList());
    setBit(TagsRead | LabelRead, false);
    // No label and label 0 are the same and remove the attribute; any other number is stored as
    // decimal text, 3 as "3".
    const qint64 label = labelNumber.value_or(0);
    writeEntryAttribute(sourcePath(), "user.mivo.label", label ? QByteArray::number(label) : QByteArray());
}
