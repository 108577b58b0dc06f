#include "app/settings/MivResourceFolders.h"

#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The first candidate folder that holds the relative path; empty when none.
QString holding(const QStringList& folders, const QString& relative)
{
    for (const QString& folder : folders) {
        if (QFileInfo::exists(folder + u'/' + relative))
            return QFileInfo(folder).canonicalFilePath();
    }
    return QString();
}

// The program built in any folder finds its resources beside itself, as an
// installed one finds them under share/mivo.
TEST(ResourceFolders, AProgramFindsItsResourcesInItsBuildFolderAndWhenInstalled)
{
    const QString programFolder = QFileInfo(mivtest::mivoExecutable()).absolutePath();
    const QStringList built = MivResourceFolders::foldersOfProgramIn(programFolder);
    const QString own = QFileInfo(programFolder + QStringLiteral("/resources")).canonicalFilePath();
    ASSERT_FALSE(own.isEmpty()) << "the build folder holds no resources next to the program";
    for (const QString& relative : {QStringLiteral("Syntax Definitions"), QStringLiteral("SyntaxColorDefaults.plist"),
                                    QStringLiteral("images")}) {
        SCOPED_TRACE(relative.toStdString());
        EXPECT_EQ(holding(built, relative), own);
    }

    // Installed: <prefix>/bin/mivo and <prefix>/share/mivo. A program with
    // neither beside it finds nothing.
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("share/mivo/Syntax Definitions")));
    const QStringList installed = MivResourceFolders::foldersOfProgramIn(prefix.filePath(QStringLiteral("bin")));
    EXPECT_EQ(holding(installed, QStringLiteral("Syntax Definitions")),
              QFileInfo(prefix.filePath(QStringLiteral("share/mivo"))).canonicalFilePath());
    EXPECT_TRUE(holding(installed, QStringLiteral("SyntaxColorDefaults.plist")).isEmpty());
}

} // namespace
