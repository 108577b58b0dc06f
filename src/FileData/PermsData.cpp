/*
 * Holds the permission bits, folder flag, link path and a text form of one item, and orders items
 * by their bits. Accessors go through StripedLocks, and copying and comparing use those accessors
 * instead of touching another object's fields directly.
 */
#include "FileData/PermsData.h"

#include "FileData/MivFileData.h"

using plat::StripedLocks;

PermsData::PermsData(const MivFileData& data)
    : _folder(data.folder()), _posix(data.posix()), _linkPath(data.linkPath())
{
}

PermsData::PermsData(std::optional<qint64> posix, bool folder, QString linkPath)
    : _folder(folder), _posix(posix), _linkPath(std::move(linkPath))
{
}

// Each getter locks separately, so a setter running on the source meanwhile can leave the copy
// with a mix of old and new values. The text form is not taken over.
PermsData::PermsData(const PermsData& other)
    : _folder(other.folder()), _posix(other.posix()), _linkPath(other.linkPath())
{
}

PermsDataPtr PermsData::copy() const
{
    return std::make_shared<PermsData>(*this);
}

bool PermsData::folder() const { return StripedLocks::read(this, &PermsData::_folder); }
void PermsData::setFolder(bool folder) { StripedLocks::write(this, &PermsData::_folder, folder); }
std::optional<qint64> PermsData::posix() const { return StripedLocks::read(this, &PermsData::_posix); }
void PermsData::setPosix(const std::optional<qint64>& posix) { StripedLocks::write(this, &PermsData::_posix, posix); }
QString PermsData::linkPath() const { return StripedLocks::read(this, &PermsData::_linkPath); }
void PermsData::setLinkPath(const QString& linkPath) { StripedLocks::write(this, &PermsData::_linkPath, linkPath); }
QString PermsData::stringRep() const { return StripedLocks::read(this, &PermsData::_stringRep); }
void PermsData::setStringRep(const QString& stringRep) { StripedLocks::write(this, &PermsData::_stringRep, stringRep); }

std::weak_ordering PermsData::compare(const PermsData& other) const
{
    if (this == &other)
        return std::weak_ordering::equivalent;
    // Read each side under its own stripe, one at a time.
    const auto mine = posix();
    const auto theirs = other.posix();
    // Missing bits sort before present ones, even before 0, and two missing values are equivalent.
    // Folder flag and link path play no part, so equivalent does not mean equal.
    if (!mine && theirs)
        return std::weak_ordering::less;
    if (mine && !theirs)
        return std::weak_ordering::greater;
    if (!mine && !theirs)
        return std::weak_ordering::equivalent;
    return *mine <=> *theirs;
}
