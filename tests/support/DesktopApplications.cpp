/*
 * Writes desktop entries and the MIME cache that names them, and puts their folder at the front of
 * XDG_DATA_DIRS while the object lives. add() records the types in a map kept per folder, from
 * which writeCache() rebuilds that folder's cache file.
 */
#include "support/DesktopApplications.h"

#include "support/RerunAsNobody.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace mivtest {

namespace {

void writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

// XDG_DATA_HOME is read on each call, so it must be set before the object is made and stay the
// same while entries are added.
QString applicationsFolder(bool inDataHome, const QString& dataFolder)
{
    const QString base = inDataHome ? qEnvironmentVariable("XDG_DATA_HOME") : dataFolder;
    return base + QStringLiteral("/applications");
}

} // namespace

DesktopApplications::DesktopApplications()
    : m_dataFolder(TestEnvironment::root() + QStringLiteral("/share"))
{
    QDir().mkpath(applicationsFolder(false, m_dataFolder));
    QDir().mkpath(applicationsFolder(true, m_dataFolder));
    // Kept apart from the value because an unset variable and an empty one both read as empty, yet
    // are restored differently.
    m_hadDataDirs = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
    m_dataDirs = qgetenv("XDG_DATA_DIRS");
    const QString system = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    // Skipped when the folder already comes first, so it isn't listed twice.
    if (!system.startsWith(m_dataFolder + u':'))
        ::setenv("XDG_DATA_DIRS", (m_dataFolder + u':' + system).toLocal8Bit().constData(), 1);
}

DesktopApplications::~DesktopApplications()
{
    if (m_hadDataDirs)
        ::setenv("XDG_DATA_DIRS", m_dataDirs.constData(), 1);
    else
        ::unsetenv("XDG_DATA_DIRS");
}

bool DesktopApplications::ranAlone()
{
    if (isRerun())
        return false;
    const RerunResult result = rerunAlone(currentTestName());
    EXPECT_TRUE(result.passed()) << result.output.toStdString();
    return true;
}

QString DesktopApplications::add(const QString& id, const QByteArray& body, const QStringList& mimeTypes, bool inDataHome)
{
    const QString folder = applicationsFolder(inDataHome, m_dataFolder);
    const QString path = folder + u'/' + id;
    writeFile(path, "[Desktop Entry]\n" + body);
    for (const QString& type : mimeTypes)
        m_types[folder][type].append(id);
    // The cache is rewritten whole after each entry: a.desktop and then b.desktop, both for
    // text/plain, end as "text/plain=a.desktop;b.desktop;".
    writeCache(folder);
    return path;
}

void DesktopApplications::writeCache(const QString& folder)
{
    QByteArray text = "[MIME Cache]\n";
    const QMap<QString, QStringList>& types = m_types[folder];
    for (auto type = types.cbegin(); type != types.cend(); ++type)
        text += type.key().toUtf8() + '=' + type.value().join(u';').toUtf8() + ";\n";
    writeFile(folder + QStringLiteral("/mimeinfo.cache"), text);
}

} // namespace mivtest
