#pragma once

#include "app/operations/MivSkippedEntries.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include <sys/types.h>

typedef struct zip zip_t;

// Judges every entry of a zip before anything of it is written, for callers
// that take an archive whole or not at all (the settings' own unpack). Each
// entry is filed into an entry tree, whose judgement is every other way
// out's: the archive is taken only when the tree shows every entry at its
// own stored name (no name it refuses or reads otherwise, none below a
// link, none it leaves out or replaces) and every link's text stays inside
// the folder by the copy's rule (MivLinkText).
class MivZipUnpackPlan
{
public:
    enum class Kind { File, Folder, Link };

    struct Entry
    {
        quint64 index = 0;
        // The stored name's components, as bytes.
        QList<QByteArray> components;
        Kind kind = Kind::File;
        mode_t mode = 0;
    };

    // The entries to write, in archive order; links are to be made after
    // everything else. nullopt when the archive is not to be unpacked, with
    // the first entry it is refused for (or what the tree left out of it)
    // added to refused.
    static std::optional<QList<Entry>> plan(zip_t* archive, MivSkippedEntries* refused);
};
