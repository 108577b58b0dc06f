#pragma once

#include "app/archives/MivArchivePlugin.h"

#include <QList>

#include <memory>

// The archive-library plug-in; one instance per format. Its roots come with
// the archive-library back-end; until then it names its extensions and key
// prefix and opens nothing.
class MivLibArchivePlugin : public MivArchivePlugin
{
public:
    MivLibArchivePlugin(int format, QStringList extensions, QString prefix)
        : m_format(format)
        , m_extensions(std::move(extensions))
        , m_prefix(std::move(prefix))
    {
    }

    int format() const { return m_format; }
    QStringList extensions() const override { return m_extensions; }
    QString defaultExtension() const override { return m_extensions.value(0); }
    QString rootPrefix() const override { return m_prefix; }
    // Its back-end is not built yet.
    bool formatAvailable() const override { return false; }

    // gzip, 7z, bz2, ar, iso, rpm and rar, in this order; new objects each call.
    static QList<std::shared_ptr<MivLibArchivePlugin>> allSupported();

private:
    int m_format;
    QStringList m_extensions;
    QString m_prefix;
};
