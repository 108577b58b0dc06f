#pragma once

#include "app/archives/IMivArchEntry.h"
#include "app/operations/MivSkippedEntries.h"

#include <QString>
#include <QStringView>

// The judgements every entry tree of an archive makes the same way, however
// it keeps its nodes: what an entry makes, which of two entries of one name
// keeps it, and which names may become nodes.
class MivArchRules
{
public:
    static constexpr int kMaxLinkHops = 40;

    // What an entry makes, for the clash of two entries of one name.
    enum class EntryKind { Folder, File, Link };
    static EntryKind kindOf(const IMivArchEntry& entry);
    // Whether the record makes a link; read before anything that may build
    // a made-up folder's name.
    static bool isLinkRecord(const IMivArchEntry& entry);
    // Whether the record is the program's own (a placeholder or a folder
    // made up for a path) rather than the archive's.
    static bool isOwnRecord(const IMivArchEntry* entry);
    // The record's name without a trailing "/"; empty for none.
    static QString entryPath(const IMivArchEntry* entry);

    enum class Clash {
        // The name is free, or a folder adds to the folder of its name.
        None,
        // The entry takes the place of the earlier file or link of its
        // name, or of the file that holds the name of a folder on its path:
        // that entry is left out and told (a link is removed, never written
        // through; what was stored below it stays left out), or of the
        // empty folder of its name, which goes without a word.
        Replaces,
        // Left out: an earlier folder that holds entries keeps its name
        // from a file or a link.
        LeftOut,
        // A link of the archive stands where a folder of its path would.
        BelowLink,
    };
    // The one rule for every way out of an archive (its listing, its
    // unpacking by a plug-in, a copy of its entries), whatever the format:
    // the entry filed last takes the name, as tar appends new versions, but
    // for a folder that holds entries, which keeps its name from a later
    // file or link (what it holds would vanish otherwise); an empty folder
    // yields as a file does. Nothing is ever filed below a link.
    // held is what an earlier entry made at a component of the entry's
    // path; wanted, what the entry makes there (a folder on its way, its own
    // kind at its own name, which ownName tells); heldHoldsEntries, whether
    // a folder held there has anything below it.
    static Clash clashWith(EntryKind held, EntryKind wanted, bool ownName, bool heldHoldsEntries = true);

    // Whether a component of an outside name may become a node.
    static bool isPlainComponent(const QString& component);
    // Whether a component holds NUL, CR or LF.
    static bool isHostileComponent(QStringView component);

    // Visits the components of a path without splitting it into a list: a
    // hostile path may hold tens of thousands. Stops when visit answers
    // false, and answers whether it went to the end.
    template <class Visit>
    static bool forEachComponent(QStringView path, Visit visit)
    {
        qsizetype start = 0;
        while (start <= path.size()) {
            qsizetype end = path.indexOf(QLatin1Char('/'), start);
            if (end < 0)
                end = path.size();
            if (!visit(path.mid(start, end - start)))
                return false;
            start = end + 1;
        }
        return true;
    }

    // An entry the reading found and filed nowhere (a device, a FIFO, a
    // hard link to a file the archive lacks or does not show, a name an
    // earlier folder holds, a file or link a later entry took the place
    // of, the bytes a folder entry carries), with why.
    struct LeftOut
    {
        MivSkippedEntries::Reason reason;
        QString name;
    };
};
