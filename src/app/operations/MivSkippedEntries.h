#pragma once

#include "platform/Error.h"
#include "platform/Mutex.h"

#include <QString>
#include <QStringList>

#include <array>

// The entries an unpacking or a copy out of an archive (or off a server)
// left out rather than write them, each with its reason: names that would
// land outside the destination, links leading out of it, paths the local
// file system cannot hold; and the entries any copy or move skipped after
// a failure, as the user chose. They are counted as they are met, from any
// thread, and told to the user once, when the operation ends: one message
// with the count of each reason and the first few names.
class MivSkippedEntries
{
public:
    enum class Reason {
        UnsafeName,
        LinkLeavesFolder,
        BelowLink,
        HardLinkOutside,
        SpecialFile,
        PathTooLong,
        // Another entry of another kind holds its name, or a file holds the
        // name of a folder on its path.
        KindClash,
        LinkNotMade,
        // A file of the archive whose name a later entry of the same path
        // takes (a newer version, appended), or whose name a later entry
        // needs for a folder on its path.
        Replaced,
        // An entry that failed, skipped as the user chose.
        Failed,
        // A folder entry whose record carries bytes, which no folder holds.
        FolderWithData,
    };
    static constexpr int kReasonCount = 11;
    // The names shown for each reason.
    static constexpr int kNamesShown = 3;
    // The code of the message, in the program's file-operation domain.
    static constexpr qint64 kErrorCode = -303;

    void add(Reason reason, const QString& name);
    // count entries of the reason, of which names are the first.
    void add(Reason reason, qsizetype count, const QStringList& names);
    // Everything the other left out.
    void addAll(const MivSkippedEntries& other);
    qsizetype count() const;
    // The one message for what was left out; null when nothing was.
    plat::Error summary() const;

    // A name as the message shows it: control characters written as
    // escapes, a long path shortened in its middle.
    static QString shownName(const QString& name);

private:
    struct Kind
    {
        qsizetype count = 0;
        QStringList names;
    };

    mutable plat::Mutex m_mutex;
    std::array<Kind, kReasonCount> m_kinds MIV_GUARDED_BY(m_mutex);
};
