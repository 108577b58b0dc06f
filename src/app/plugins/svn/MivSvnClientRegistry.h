#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class IMivSvnClientHost;
class ISvnClientFactory;

// The Subversion client plug-ins found on this machine: shared libraries
// ("*.so") that export the client factory function, found by a recursive
// walk of the plug-in folders in order. Only files that no one but the user
// and root may have put there or changed are loaded (plat::TrustedPlace):
// any other, and any folder that is not so, is skipped with a log line
// that names it and why. A file that does not load or lacks the function
// is skipped without a message. A registry never changes once
// made; the process's own one (shared()) is made on first use and never
// destroyed, and loaded plug-ins are never unloaded.
class MivSvnClientRegistry
{
public:
    struct Entry
    {
        QString path;
        ISvnClientFactory* factory = nullptr; // the plug-in's, never destroyed
    };

    explicit MivSvnClientRegistry(QList<Entry> entries)
        : m_entries(std::move(entries))
    {
    }

    static const MivSvnClientRegistry& shared();

    // $XDG_DATA_HOME/mivo/PlugIns (the data folder), each $XDG_DATA_DIRS entry + "/MIVO/PlugIns",
    // the installed plug-ins (<executable>/../lib/mivo/plugins) and, when the
    // program runs from its build tree, the build tree's.
    static QStringList pluginFolders();
    // Every "*.so" under the folders, each folder's in name order; missing
    // folders and untrusted ones add nothing. Links are not followed into
    // folders.
    static QStringList allBundles(const QStringList& folders);
    // Loads each trusted library in order and keeps those that answer a
    // factory.
    static MivSvnClientRegistry loadAllBundles(const QStringList& paths, IMivSvnClientHost* host);

    const QList<Entry>& entries() const { return m_entries; }
    // The description of every entry, in order; duplicates kept.
    QStringList availablePlugins() const;

private:
    QList<Entry> m_entries;
};
