#pragma once

#include "app/archives/IMivArchEntry.h"

#include <atomic>
#include <memory>

// A placeholder record made by the program itself, for a path the archive
// does not hold (or holds nothing readable for). It answers nothing but its
// name: whether its item is a folder is read from a trailing "/" of the
// name, so folder() stays false whatever setFolder was given.
class MivArchEntry : public IMivArchEntry
{
public:
    explicit MivArchEntry(const QString& name = QString())
        : m_name(name)
    {
    }

    QString name() const override { return m_name; }
    QString linkPath() const override { return QString(); }
    QDateTime date() const override { return QDateTime(); }
    quint64 permsx() const override { return 0; }
    bool folder() const override { return false; }
    void setFolder(bool folder) override { m_folderFlag.store(folder, std::memory_order_relaxed); }
    bool hidden() const override { return false; }
    qint64 length() const override { return 0; }
    qint64 size() const override { return 0; }
    bool crypted() const override { return false; }

protected:
    const QString m_name;
    std::atomic<bool> m_folderFlag{false};
};

using MivArchEntryPtr = std::shared_ptr<IMivArchEntry>;
