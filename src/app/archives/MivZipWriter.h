#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/archives/MivEntrySpool.h"
#include "app/archives/MivZipEntryDeflater.h"
#include "platform/Mutex.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The changes to one zip archive that one operation makes: new entries,
// replaced entries and removed entries, written into the archive together
// by commit(). A rewrite copies the whole archive, so the entries of one
// operation share one writer, kept in the operation's copy context, and the
// archive is rewritten once when the operation closes its context; changes
// made outside an operation commit at once.
//
// Every commit, of a new archive or a rewrite, writes the new archive into
// a file beside the old one that takes its place once whole: a failed or
// killed commit leaves the old archive whole. When too much
// waits (kPendingMemory bytes held in memory, or kPendingFiles entries held
// in temporary files), the entries so far are committed early, so one
// operation neither fills the memory nor runs out of descriptors.
class MivZipWriter
{
public:
    static constexpr qint64 kPendingMemory = 64 * 1024 * 1024;
    static constexpr int kPendingFiles = 128;
    static constexpr qint64 kNotWritten = -314;

    struct Entry
    {
        // The name to write (UTF-8, flagged as such); a folder's ends in "/".
        QString name;
        // The stored name of the entry it replaces, removed in the same
        // commit; empty when it replaces none.
        QByteArray replaces;
        quint32 mode = 0;
        QDateTime date;
        // 0 stores the bytes.
        int level = 9;
        bool hidden = false;
        // A link's target, or a file's bytes.
        MivEntrySpool data;
        // The file's bytes deflated beside the operation (set by add(),
        // which then hands data's bytes to it).
        MivZipEntryDeflater::JobPtr deflated;
    };

    // fresh: the archive is new; its first commit replaces whatever file
    // is at the path.
    MivZipWriter(QString path, bool fresh);
    ~MivZipWriter();
    MivZipWriter(const MivZipWriter&) = delete;
    MivZipWriter& operator=(const MivZipWriter&) = delete;

    // The context's writer of the archive, made by make and stored on first
    // use.
    static std::shared_ptr<MivZipWriter> forContext(const MivCopyContextPtr& context, const QString& path,
                                                    const std::function<std::shared_ptr<MivZipWriter>()>& make);
    // The context's writer of the archive, removed from it; null when none.
    static std::shared_ptr<MivZipWriter> takeFromContext(const MivCopyContextPtr& context, const QString& path);
    // Writes an archive without entries at the path, replacing what is there.
    static bool writeEmpty(const QString& path, plat::Error* error);
    // Commits made since the process started (for tests).
    static int commitCount() { return s_commits.load(); }

    // False with the error when an early commit failed (the entry is then
    // dropped with the rest).
    bool add(Entry entry, plat::Error* error);
    // Gives a waiting entry the mode's permission bits and the date; false
    // when no entry of the name waits.
    bool amend(const QString& name, quint32 permissions, const QDateTime& date);
    // Removes every entry stored under the raw name; the commit fails when
    // there is none.
    void remove(const QByteArray& rawName);
    // The same, and none is no failure: for entries the listing hides
    // behind a name, such as a file of a folder's name.
    void removeIfStored(const QByteArray& rawName);
    bool hasChanges() const;
    // Writes every change into the archive, or none of them. The writer is
    // empty afterwards either way.
    bool commit(plat::Error* error);

    QString path() const { return m_path; }

private:
    // What one commit writes, taken from the writer as it starts.
    struct Batch
    {
        std::unique_ptr<MivZipEntryDeflater> deflater;
        std::deque<Entry> entries;
        QList<QByteArray> removals;
        QList<QByteArray> hiddenRemovals;
    };
    // A commit: takes the batch, opens the archive (ArchiveFileOutput in
    // the source), removes, adds and describes entries, and writes it.
    bool commitLocked(plat::Error* error) MIV_REQUIRES(m_lock);
    Batch takeBatch() MIV_REQUIRES(m_lock);
    static QString key(const QString& path);

    static std::atomic<int> s_commits;
    const QString m_path;
    mutable plat::Mutex m_lock;
    bool m_fresh MIV_GUARDED_BY(m_lock);
    QList<QByteArray> m_removals MIV_GUARDED_BY(m_lock);
    QList<QByteArray> m_hiddenRemovals MIV_GUARDED_BY(m_lock);
    // A deque: tens of thousands of entries wait for one commit, and a
    // vector moved them all (and touched fresh pages) at every doubling.
    std::deque<Entry> m_entries MIV_GUARDED_BY(m_lock);
    qint64 m_memory MIV_GUARDED_BY(m_lock) = 0;
    int m_files MIV_GUARDED_BY(m_lock) = 0;
    // Made with the first entry it deflates; each commit takes it along.
    std::unique_ptr<MivZipEntryDeflater> m_deflater MIV_GUARDED_BY(m_lock);
};

using MivZipWriterPtr = std::shared_ptr<MivZipWriter>;
Q_DECLARE_METATYPE(MivZipWriterPtr)
