#include "support/TestEnvironment.h"

#include "FileData/MivMimeTypeTable.h"
#include "platform/Path.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kDefault = QStringLiteral("application/octet-stream");

QString qtAnswer(const QString& name)
{
    static const QMimeDatabase database;
    return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
}

QString tableAnswer(const MivMimeTypeTable& table, const QString& name)
{
    const QString type = table.mimeTypeNameForFileName(name);
    return type.isNull() ? kDefault : type;
}

QStringList systemMimeDirectories()
{
    return QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                     QStandardPaths::LocateDirectory);
}

// A name each glob of the database matches, read from its globs2 files:
// "*" becomes "x", "?" becomes "q", a bracket its first member.
QStringList namesFromGlobs()
{
    QStringList names;
    for (const QString& directory : systemMimeDirectories()) {
        QFile globs(directory + QStringLiteral("/globs2"));
        if (!globs.open(QIODevice::ReadOnly))
            continue;
        while (!globs.atEnd()) {
            const QString line = QString::fromUtf8(globs.readLine()).trimmed();
            if (line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList fields = line.split(QLatin1Char(':'));
            if (fields.size() < 3)
                continue;
            QString name;
            const QString& pattern = fields[2];
            for (qsizetype i = 0; i < pattern.size(); ++i) {
                const QChar c = pattern[i];
                if (c == QLatin1Char('*')) {
                    name += QLatin1Char('x');
                } else if (c == QLatin1Char('?')) {
                    name += QLatin1Char('q');
                } else if (c == QLatin1Char('[')) {
                    const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 2);
                    name += pattern[i + 1 == pattern.size() ? i : i + 1];
                    i = close < 0 ? pattern.size() : close;
                } else {
                    name += c;
                }
            }
            names << name;
        }
    }
    return names;
}

TEST(MivMimeTypeTableTest, TheSystemDatabaseIsReadFromItsCaches)
{
    EXPECT_TRUE(MivMimeTypeTable::sharedInstance().isComplete())
        << "shared-mime-info (a dependency of Qt) installs /usr/share/mime/mime.cache";
}

TEST(MivMimeTypeTableTest, NamesGetQtsTypeByName)
{
    const MivMimeTypeTable& table = MivMimeTypeTable::sharedInstance();
    // Extensions, none, literal names, letter case, several dots, leading
    // dots, weights (*.tar.gz over *.gz), case-sensitive globs (*.C, core),
    // the real patterns (*.[1-9], *.so.[0-9]*, [0-9][0-9][0-9].vdr,
    // *.anim[1-9j], readme*, makefile.*) and where Qt's quick forms differ
    // from a wildcard (any decimal digit, the suffix never taking the first
    // character).
    const QStringList names{
        "notes.txt", "NOTES.TXT", "photo.JPG", "a.png", "index.html", "Index.HTM", "file", "file12345", "run",
        "Makefile", "makefile", "MAKEFILE", "GNUmakefile", "Makefile.am", "makefile.in", "README", "readme",
        "ReadMe.txt", "README.md", "READMEfirst", "CMakeLists.txt", "meson.build", "COPYING", "core", "CORE", "Core",
        "a.tar.gz", "a.TAR.GZ", "b.tar.bz2", "x.Z.gz", "a.c", "a.C", "x.gs", "x.GS", "a.Z", "a.z", ".bashrc",
        ".profile", ".txt", ".c", "txt", ".", "..", "a.", "~", "a~", "notes.txt~", "x.1", "x.9", "x.01", "x.0",
        "libz.so.1", "libz.so.1.2.13", "x.SO.1", "x.so", "123.vdr", "123.VDR", "1234.vdr", "abc.vdr",
        QStringLiteral("\u0661\u0662\u0663.vdr"), "a.anim1", "a.animj", "a.ANIM2", "a.anim0", "a.anim", ".anim1",
        QStringLiteral("a.anim\u0663"), "x.asc", "x.t", "sconscript.py", "SConscript", "SConstruct",
        QStringLiteral("\u0130.txt"), QStringLiteral("caf\u00e9.TXT"), plat::Path::fromNative(QByteArray("\xe9name.TXT")), "a b.pdf",
        "dir/notes.txt", "archive.tar.xz", "x.desktop", "x.o", "x.sqlite", "Dockerfile", "x.py", "x.PY",
        "__NOGLOBS__"};
    for (const QString& name : names)
        EXPECT_EQ(tableAnswer(table, name), qtAnswer(name)) << name.toStdString();
}

TEST(MivMimeTypeTableTest, EveryGlobOfTheDatabaseAgreesWithQt)
{
    const MivMimeTypeTable& table = MivMimeTypeTable::sharedInstance();
    const QStringList samples = namesFromGlobs();
    ASSERT_GT(samples.size(), 500);
    int compared = 0;
    for (const QString& sample : samples) {
        // The glob's own name, in other cases, after a stem, and after a
        // leading dot.
        for (const QString& name : {sample, sample.toUpper(), sample.toLower(), QStringLiteral("stem.") + sample,
                                    QStringLiteral("x") + sample, QStringLiteral(".") + sample}) {
            ASSERT_EQ(tableAnswer(table, name), qtAnswer(name)) << name.toStdString();
            ++compared;
        }
    }
    EXPECT_GT(compared, 3000);
}

// A database of its own, made by update-mime-database: two MIME folders
// (one more important) with weights, a case-sensitive pattern and a
// literal name against a heavier suffix. The answers are Qt's for the same
// two folders.
class MivMimeTypeTableFixtureTest : public ::testing::Test
{
protected:
    static bool makeDatabase(const QString& directory, const QByteArray& package)
    {
        if (!QDir().mkpath(directory + QStringLiteral("/packages")))
            return false;
        QFile file(directory + QStringLiteral("/packages/test.xml"));
        if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size())
            return false;
        file.close();
        plat::Process update(QStringLiteral("/usr/bin/update-mime-database"), {directory});
        update.setOutputMode(plat::Process::OutputMode::Discard);
        return update.start() && update.waitForExit() && update.exitStatus() == 0;
    }

    QTemporaryDir m_dir{QDir(mivtest::TestEnvironment::root()).filePath(QStringLiteral("mime-XXXXXX"))};
};

TEST_F(MivMimeTypeTableFixtureTest, AMoreImportantFolderAndTheRulesOfWeightAndCase)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/update-mime-database")))
        GTEST_SKIP() << "update-mime-database (shared-mime-info) is not installed";
    const QString user = m_dir.filePath(QStringLiteral("user/mime"));
    const QString system = m_dir.filePath(QStringLiteral("system/mime"));
    ASSERT_TRUE(makeDatabase(user, R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="text/x-test-cs"><glob pattern="*.X[0-9]" case-sensitive="true"/></mime-type>
  <mime-type type="text/x-test-file"><glob pattern="Zfile" weight="40"/><glob pattern="*file" weight="60"/></mime-type>
  <mime-type type="text/x-test-gz"><glob pattern="*.gz" weight="55"/></mime-type>
</mime-info>
)"));
    ASSERT_TRUE(makeDatabase(system, R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="text/x-makefile"><glob pattern="makefile"/></mime-type>
  <mime-type type="application/gzip"><glob pattern="*.gz"/></mime-type>
  <mime-type type="application/x-compressed-tar"><glob pattern="*.tar.gz"/></mime-type>
  <mime-type type="text/plain"><glob pattern="*.txt"/></mime-type>
  <mime-type type="text/x-csrc"><glob pattern="*.c" case-sensitive="true"/></mime-type>
</mime-info>
)"));
    // The packages folder holds the freedesktop.org database's name only
    // to show that the folder is a whole database.
    QFile marker(system + QStringLiteral("/packages/freedesktop.org.xml"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    const MivMimeTypeTable table = MivMimeTypeTable::fromDirectories({user, system});
    ASSERT_TRUE(table.isComplete());
    struct Case
    {
        const char* name;
        const char* type;
    };
    for (const Case& c : {
             // The heavier suffix of the more important folder beats the
             // other folder's literal name and its longer suffix.
             Case{"Makefile", "text/x-test-file"},
             Case{"a.tar.gz", "text/x-test-gz"},
             Case{"zfile", "text/x-test-file"},
             // Qt matches the real patterns ignoring case, even a
             // case-sensitive one.
             Case{"a.X1", "text/x-test-cs"},
             Case{"a.x1", "text/x-test-cs"},
             Case{"notes.txt", "text/plain"},
             Case{"NOTES.TXT", "text/plain"},
             Case{"a.c", "text/x-csrc"},
             Case{"a.C", nullptr},
             Case{"nothing", nullptr},
         }) {
        EXPECT_EQ(table.mimeTypeNameForFileName(QString::fromUtf8(c.name)), c.type ? QString::fromUtf8(c.type) : QString())
            << c.name;
    }
}

TEST_F(MivMimeTypeTableFixtureTest, FoldersQtReadsOtherwiseLeaveTheAnswerToQt)
{
    // A folder with package files but no cache: Qt reads the packages, so
    // the table asks QMimeDatabase (and still answers Qt's type).
    const QString packagesOnly = m_dir.filePath(QStringLiteral("packages-only"));
    ASSERT_TRUE(QDir().mkpath(packagesOnly + QStringLiteral("/packages")));
    QFile package(packagesOnly + QStringLiteral("/packages/x.xml"));
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.close();
    QStringList directories = systemMimeDirectories();
    directories.prepend(packagesOnly);
    const MivMimeTypeTable table = MivMimeTypeTable::fromDirectories(directories);
    EXPECT_FALSE(table.isComplete());
    for (const QString& name : {QStringLiteral("Makefile"), QStringLiteral("a.txt"), QStringLiteral("file")})
        EXPECT_EQ(tableAnswer(table, name), qtAnswer(name)) << name.toStdString();

    // An empty folder (nothing for Qt to read) changes nothing.
    const QString empty = m_dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    EXPECT_TRUE(MivMimeTypeTable::fromDirectories(QStringList{empty} + systemMimeDirectories()).isComplete());
}

TEST(MivMimeTypeTableCacheTest, BrokenCachesAreRefusedWhole)
{
    QFile file(QStringLiteral("/usr/share/mime/mime.cache"));
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no system MIME cache";
    const QByteArray good = file.readAll();
    ASSERT_TRUE(MivMimeTypeTable::fromCaches({good}).isComplete());
    EXPECT_EQ(MivMimeTypeTable::fromCaches({good}).mimeTypeNameForFileName(QStringLiteral("a.txt")),
              QStringLiteral("text/plain"));

    QByteArray wrongVersion = good;
    wrongVersion[1] = 3;
    QByteArray pointsOutside = good;
    // The literal list's offset past the end.
    pointsOutside[12] = char(0x7f);
    QByteArray treeLoop = good;
    {
        // The first root's children point back at the roots: the copy stops
        // at what the file could hold.
        const auto number = [&](int at) {
            return quint32(quint8(treeLoop[at])) << 24 | quint32(quint8(treeLoop[at + 1])) << 16
                   | quint32(quint8(treeLoop[at + 2])) << 8 | quint32(quint8(treeLoop[at + 3]));
        };
        const quint32 tree = number(16);
        const quint32 roots = number(int(tree) + 4);
        for (int i = 0; i < 4; ++i)
            treeLoop[int(roots) + 8 + i] = treeLoop[int(tree) + 4 + i];
        for (int i = 0; i < 4; ++i)
            treeLoop[int(roots) + 4 + i] = treeLoop[int(tree) + i];
    }
    for (const QByteArray& broken : {QByteArray(), good.left(30), good.left(good.size() / 2), wrongVersion,
                                     pointsOutside, treeLoop}) {
        const MivMimeTypeTable table = MivMimeTypeTable::fromCaches({broken});
        EXPECT_FALSE(table.isComplete());
        // Lookups still answer (QMimeDatabase's type).
        EXPECT_EQ(table.mimeTypeNameForFileName(QStringLiteral("aaaa.txt")), QStringLiteral("text/plain"));
    }
}

} // namespace
