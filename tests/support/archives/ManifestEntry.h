#pragma once

#include "app/archives/IMivArchEntry.h"

#include <atomic>

namespace mivtest {

// One line of a manifest archive: a name, a POSIX mode, a size and a link
// target (relative to the entry's folder; "/x" is x at the archive's top).
class ManifestEntry : public IMivArchEntry
{
public:
    ManifestEntry(const QString& name, quint64 mode, qint64 size, const QString& link);

    QString name() const override { return m_name; }
    // The target as a path inside the archive; null for no link.
    QString linkPath() const override;
    QString linkText() const override { return m_link.isEmpty() ? QString() : m_link; }
    QDateTime date() const override;
    quint64 permsx() const override { return m_mode; }
    bool folder() const override;
    void setFolder(bool folder) override { m_folder.store(folder); }
    // Its last component begins with ".".
    bool hidden() const override { return m_hidden; }
    qint64 length() const override { return m_size; }
    qint64 size() const override { return m_size; }
    bool crypted() const override { return false; }

    QString link() const { return m_link; }

private:
    const QString m_name;
    const quint64 m_mode;
    const qint64 m_size;
    const QString m_link;
    const bool m_hidden;
    std::atomic<bool> m_folder{false};
};

} // namespace mivtest
