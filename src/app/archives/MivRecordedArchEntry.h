#pragma once

#include "app/archives/IMivArchEntry.h"

#include <atomic>
#include <utility>

// An entry record that answers from the fields its format's reader filled
// in once; only the folder flag, which filing may set, changes afterwards.
// Fields holds name, linkPath (or linkPath(), where the format keeps it
// apart with what few entries hold), date (or mtime, optional seconds),
// mode (the POSIX mode, type bits included), hidden, folder, crypted and
// length, and size where the format stores a size apart from the length
// (else the size is the length); a format adds what it needs to find the
// entry again.
template <class Fields>
class MivRecordedArchEntry : public IMivArchEntry
{
public:
    explicit MivRecordedArchEntry(Fields fields)
        : m_fields(std::move(fields))
    {
    }

    QString name() const override { return m_fields.name; }
    QString linkPath() const override
    {
        if constexpr (requires(const Fields& f) { f.linkPath(); })
            return m_fields.linkPath();
        else
            return m_fields.linkPath;
    }
    QDateTime date() const override
    {
        // A format whose reader keeps seconds makes the date when asked, in
        // UTC: the instant is the same, and a local date asks the C library
        // for the zone (a status read of its file) every time it is made.
        if constexpr (requires(const Fields& f) { f.mtime; })
            return m_fields.mtime ? QDateTime::fromSecsSinceEpoch(*m_fields.mtime, Qt::UTC) : QDateTime();
        else
            return m_fields.date;
    }
    quint64 permsx() const override { return m_fields.mode; }
    bool folder() const override { return m_fields.folder || m_folder.load(std::memory_order_relaxed); }
    void setFolder(bool folder) override { m_folder.store(folder, std::memory_order_relaxed); }
    bool hidden() const override { return m_fields.hidden; }
    qint64 length() const override { return m_fields.length; }
    qint64 size() const override
    {
        if constexpr (requires(const Fields& f) { f.size; })
            return m_fields.size;
        else
            return m_fields.length;
    }
    bool crypted() const override { return m_fields.crypted; }

    const Fields& fields() const { return m_fields; }

private:
    const Fields m_fields;
    std::atomic<bool> m_folder{false};
};
