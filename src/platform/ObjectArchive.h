#pragma once

#include "platform/ArchivedObject.h"
#include "platform/Error.h"
#include "platform/PosixError.h"

#include <QByteArray>
#include <optional>

namespace plat {

// The object archive's file form: an XML property list (libplist) whose root
// dictionary is the root object, with "$class" naming its class. Coded
// objects are dictionaries with "$class"; values that property lists lack
// are small tagged dictionaries ("null", "url", "color", "font",
// "sortDescriptor"); dates keep whole seconds (XML plists carry no
// fractions). Keys of plain dictionaries and objects that begin with
// "$" are written with one more "$", so no stored key can pose as a tag.
class ObjectArchive
{
public:
    // Fails (kFileErrorDomain 517) for a value the archive cannot carry, rather than
    // writing a file that would load differently.
    static std::optional<QByteArray> toXml(const ArchivedObject& root, Error* error);
    // Fails (kFileErrorDomain 259) for anything that is not such an archive.
    static std::optional<ArchivedObject> fromXml(const QByteArray& xml, Error* error);

    // Replaces the file atomically: a temporary file in the same folder,
    // written whole, fsync'd and renamed over the path; mode 0600. On any
    // failure the previous file is untouched and the temporary removed.
    // The file replaced is the one placeOf names (the links on the way
    // stay); nothing is written when it names none.
    static bool writeFile(const QString& path, const ArchivedObject& root, Error* error);
    static bool writeBytesAtomically(const QString& path, const QByteArray& bytes, Error* error);

    // Where a read or a write of the settings file at path goes: the links
    // on the way followed (a user's settings linked into a folder of
    // dotfiles), by the trusted-place rule (TrustedPlace): all from "/" to
    // the file is this user's or root's and no one else may write it; a
    // link is followed only when it is this user's, root's or its folder
    // owner's. Another user's folder or link on the way, or a folder others
    // may write, leaves no place: null with the error (access gives its
    // code), logged. The file itself refused (another user's file or link,
    // one others may write) answers that entry, not followed, which a read
    // refuses and a write replaces. A link that leads nowhere gives the
    // place its target would be. Null with ELOOP after 40 links (the
    // kernel's own bound on the links of one path).
    static QString placeOf(const QString& path, FileAccess access, Error* error);
    // nullopt without error when the file does not exist. A file that is
    // there but cannot be used answers nullopt with the error, so the
    // caller starts from defaults; one that does not decode is kept aside
    // (keepAside), so the next save does not destroy what the user had,
    // while one that cannot be opened or read stays where it is. *keptAt
    // (when given) names the kept copy, or is null when the file was left
    // where it is: the caller must not write over it.
    static std::optional<ArchivedObject> readFile(const QString& path, Error* error, QString* keptAt = nullptr);

    // A settings file read whole, at its placeOf: nullopt without error when
    // it does not exist; an error when placeOf refuses the way or the file
    // (another user's file or link, one others may write: damage, kept
    // aside as such), when it is no regular file (a FIFO never blocks the
    // read), cannot be opened or read, or is larger than 64 MiB.
    static std::optional<QByteArray> readBytes(const QString& path, Error* error);

    // Moves a settings file that cannot be used out of the way of the next
    // save: renamed to "<name>.unreadable-<UTC time>" beside it, never over
    // another file, and logged with why. Answers the new path, or null
    // (logged) when nothing was moved: why is no damage (isDamage), no file
    // or link is there (a folder is the user's to sort out) or the rename
    // failed.
    static QString keepAside(const QString& path, const Error& why);

    // A failure of readFile or readBytes that tells what the file holds (it
    // does not decode, is too large, is no regular file, is another user's
    // file or link), as against one in opening it, reading it, or on the way:
    // permission denied (a file left root's by a run under sudo), an I/O
    // error, a folder on the way that is another user's. Only damage is moved
    // aside; the others hold what the user had, and the file stays as it is.
    static bool isDamage(const Error& failure);

    // Deepest nesting accepted when reading; archives are trees of settings.
    static constexpr int kMaxDepth = 256;
};

} // namespace plat
