#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

#include <sys/types.h>

typedef struct zip zip_t;

// Judges every entry of a zip before anything of it is written. An entry
// may be written only when its name is relative and each component a real
// name, when no link entry of the archive lies on its way, and, for a link,
// when its target stays inside the folder without passing through another
// link (the kernel would follow that one first). The whole-archive mode
// refuses the archive at the first entry that fails, for callers that take
// an archive whole or not at all; the per-entry mode leaves such entries
// out and names them, so the rest can be unpacked.
class MivZipUnpackPlan
{
public:
    enum class Mode { WholeArchive, PerEntry };
    enum class Kind { File, Folder, Link };

    struct Entry
    {
        quint64 index = 0;
        QList<QByteArray> components;
        Kind kind = Kind::File;
        mode_t mode = 0;
    };

    // The entries that may be written, in archive order; links are to be
    // made after everything else. Each name left out is appended to
    // refused (raw bytes through the path codec). In the whole-archive
    // mode the first such name ends the plan with nullopt.
    static std::optional<QList<Entry>> plan(zip_t* archive, Mode mode, QStringList* refused);

    // Where a link's target leads, as components below the folder; nullopt
    // when it leaves the folder or passes through another link before its
    // last component.
    static std::optional<QList<QByteArray>> linkDestination(const QList<QByteArray>& linkComponents,
                                                            const QByteArray& target, const QSet<QByteArray>& links);
};
