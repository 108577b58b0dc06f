#pragma once

#include "app/archives/MivArchEntry.h"
#include "platform/Error.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct zip;
class MivZipEntry;

// One zip archive opened for reading through libzip. A zip_t is not safe
// to share between threads: each reader belongs to one sequence at a time.
class MivZipReader
{
public:
    // Codes of zip failures in the program's file-operation domain.
    static constexpr qint64 kUnreadable = -311;
    static constexpr qint64 kEntryUnreadable = -312;
    // Links whose stored target is longer are not links.
    static constexpr qint64 kMaxLinkTarget = 16383;

    // Null, with the error, when the file cannot be read as a zip.
    static std::unique_ptr<MivZipReader> open(const QString& path, plat::Error* error);
    ~MivZipReader();
    MivZipReader(const MivZipReader&) = delete;
    MivZipReader& operator=(const MivZipReader&) = delete;

    // Every entry record, in the archive's order.
    QList<MivArchEntryPtr> entries();
    // The same records read from the central directory without libzip,
    // when the archive is sound (MivZipLayout::soundDirectory) and holds no
    // links; none otherwise, and entries() of an opened reader tells.
    static std::optional<QList<MivArchEntryPtr>> directoryEntries(const QString& path);
    // The index of the entry now at that index or, when the archive
    // changed, of the last entry of that name, the one its listing shows;
    // -1 when it holds none.
    qint64 find(quint64 index, const QByteArray& rawName) const;

    zip* archive() const { return m_archive; }
    QString path() const { return m_path; }
    // The archive's last error, in the program's domain.
    plat::Error lastError(qint64 code, const QString& what) const;

    static plat::Error makeError(qint64 code, const QString& description);

private:
    // What either reading gives of an entry before its record is made.
    struct RawEntry
    {
        QByteArray name;
        bool utf8Flag = false;
        qint64 length = 0;
        qint64 size = 0;
        std::optional<qint64> mtime;
        bool crypted = false;
        bool stored = false;
        quint8 system = 0;
        quint32 attributes = 0;
    };
    static QList<MivArchEntryPtr> recordsFor(const QList<RawEntry>& raws,
                                             const std::function<QByteArray(quint64, qint64)>& linkTarget);

    MivZipReader(zip* archive, const QString& path);
    QByteArray linkTarget(quint64 index, qint64 length) const;

    zip* const m_archive;
    const QString m_path;
    // The index of the last entry of each stored name, made by the first
    // find() that looks for a name.
    mutable std::optional<QHash<QByteArray, qint64>> m_lastOfName;
};
