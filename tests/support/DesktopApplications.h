#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace mivtest {

// Desktop entries for GIO to find, in a data folder of the test's own that
// becomes the first of XDG_DATA_DIRS (the system's folders follow, so MIME
// types keep their parents), or in XDG_DATA_HOME.
//
// GIO reads the folders once per process, at its first use, and maps types
// to applications through each folder's "mimeinfo.cache" only (the
// entries' MimeType keys are not read): so everything is written before
// anything lists applications, and the cache is written here beside the
// entries. A test using it therefore starts with
//     if (mivtest::DesktopApplications::ranAlone()) return;
// which runs the test again in a process of its own and reports its result
// there, whether ctest started it alone or the whole binary runs in one
// process.
class DesktopApplications
{
public:
    DesktopApplications();
    // Puts XDG_DATA_DIRS back (GIO has read it by then, once for the process).
    ~DesktopApplications();
    DesktopApplications(const DesktopApplications&) = delete;
    DesktopApplications& operator=(const DesktopApplications&) = delete;

    // In the test's first process: runs it again alone, expects it to pass
    // and answers true. In that rerun: false, so the test goes on.
    static bool ranAlone();

    // Writes "<id>" with the [Desktop Entry] body and lists it for the types
    // in its folder's cache; answers the entry's path.
    QString add(const QString& id, const QByteArray& body, const QStringList& mimeTypes, bool inDataHome = false);

    QString dataFolder() const { return m_dataFolder; }

private:
    void writeCache(const QString& folder);

    QString m_dataFolder;
    QByteArray m_dataDirs;
    bool m_hadDataDirs = false;
    // folder -> type -> ids
    QMap<QString, QMap<QString, QStringList>> m_types;
};

} // namespace mivtest
