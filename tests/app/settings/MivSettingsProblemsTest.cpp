#include "SettingsTestSupport.h"

#include "FileData/ScopedEnv.h"
#include "app/colors/MivColorDef.h"
#include "app/editor/syntax/MivSyntaxDefinitionSet.h"
#include "app/search/MivTagStore.h"
#include "app/settings/MivDefaultColorRules.h"
#include "app/settings/MivPreferences.h"
#include "app/settings/MivSettingsLocations.h"
#include "platform/Log.h"
#include "platform/ObjectArchive.h"
#include "platform/ObjectArchiveWriter.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "support/QtPrinters.h"
#include "support/RerunAsNobody.h"
#include "support/ScopedLogState.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeTo(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The copies of a settings file kept aside beside it.
QStringList keptCopiesOf(const QString& path)
{
    const QFileInfo info(path);
    QStringList names = QDir(info.path()).entryList({info.fileName() + QStringLiteral(".unreadable-*")},
                                                    QDir::AllEntries | QDir::System | QDir::Hidden);
    for (QString& name : names)
        name = info.path() + u'/' + name;
    return names;
}

void removeEntry(const QString& path)
{
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        ::unlink(plat::Path::toNative(path).constData());
}

void removeWithKeptCopies(const QString& path)
{
    for (const QString& copy : keptCopiesOf(path)) {
        ::chmod(plat::Path::toNative(copy).constData(), 0600);
        removeEntry(copy);
    }
    removeEntry(path);
}

// Both settings files start missing, and the preferences are read again,
// as in a new process.
class MivSettingsProblemsTest : public mivtest::SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        m_archive = MivContext::pathForContextDataFile();
        m_defaults = MivPreferences::pathForDefaultsFile();
        ASSERT_TRUE(plat::Path::makePath(QFileInfo(m_defaults).path(), 0700));
        clear();
    }

    void TearDown() override
    {
        clear();
        SettingsTest::TearDown();
    }

    void clear()
    {
        removeWithKeptCopies(m_archive);
        removeWithKeptCopies(m_defaults);
        MivPreferences::sharedInstance().resetForTesting();
    }

    // A new start of the program: nothing of the last one stays in memory.
    static std::shared_ptr<MivContext> start()
    {
        MivContext::resetForTesting();
        MivPreferences::sharedInstance().resetForTesting();
        MivContext::loadContext();
        return MivContext::context();
    }

    static QByteArray archiveWith(const QString& className, qint32 tabConstantSize)
    {
        plat::ObjectArchiveWriter coder(className);
        coder.encodeInt32(QStringLiteral("tabConstantSize"), tabConstantSize);
        const auto xml = plat::ObjectArchive::toXml(coder.object(), nullptr);
        return xml.value_or(QByteArray());
    }

    QString m_archive;
    QString m_defaults;
};

// Whatever is broken about the archive, the program starts from defaults,
// records what happened for the user, and never writes over the file: it is
// kept aside, or (when it cannot be moved) left alone with saving off.
TEST_F(MivSettingsProblemsTest, ABrokenArchiveIsNeverWrittenOver)
{
    struct Case
    {
        const char* what;
        std::function<void(const QString& path)> make;
        bool keptAside;
    };
    const Case cases[] = {
        {"not an archive", [](const QString& path) { ASSERT_TRUE(writeTo(path, QByteArray("\0\1garbage", 9))); }, true},
        {"an empty file", [](const QString& path) { ASSERT_TRUE(writeTo(path, QByteArray())); }, true},
        {"an archive of something else",
         [](const QString& path) { ASSERT_TRUE(writeTo(path, archiveWith(QStringLiteral("MivToolDef"), 150))); },
         true},
        {"a folder",
         [](const QString& path) {
             ASSERT_TRUE(QDir().mkpath(path));
             ASSERT_TRUE(writeTo(path + QStringLiteral("/inside"), "mine"));
         },
         false},
        {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(plat::Path::toNative(path).constData(), 0600), 0); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        c.make(m_archive);
        const QByteArray before = QFileInfo(m_archive).isFile() ? contentsOf(m_archive) : QByteArray();

        auto first = start();
        EXPECT_EQ(first->tabConstantSize(), 200) << "defaults";
        const QList<MivSettingsProblem> problems = first->loadProblems();
        ASSERT_EQ(problems.size(), 1);
        EXPECT_EQ(problems[0].path, m_archive);
        EXPECT_FALSE(problems[0].reason.isEmpty());
        EXPECT_EQ(problems[0].savingOff(), !c.keptAside);
        const QStringList kept = keptCopiesOf(m_archive);
        if (c.keptAside) {
            ASSERT_EQ(kept, QStringList{problems[0].keptAt});
            EXPECT_EQ(contentsOf(kept[0]), before);
        } else {
            EXPECT_TRUE(kept.isEmpty());
        }

        first->setTabConstantSize(123);
        EXPECT_EQ(MivContext::saveContext(), c.keptAside);

        auto second = start();
        if (c.keptAside) {
            EXPECT_EQ(second->tabConstantSize(), 123) << "what the first start saved";
            EXPECT_TRUE(second->loadProblems().isEmpty());
            EXPECT_EQ(contentsOf(kept[0]), before) << "the kept copy is never touched";
        } else {
            EXPECT_EQ(second->tabConstantSize(), 200);
            ASSERT_EQ(second->loadProblems().size(), 1);
            EXPECT_TRUE(second->loadProblems()[0].savingOff());
            EXPECT_FALSE(QFileInfo(m_archive).isFile()) << "still the user's, not ours";
            if (QFileInfo(m_archive).isDir()) {
                EXPECT_EQ(contentsOf(m_archive + QStringLiteral("/inside")), QByteArray("mine"));
            }
        }
    }
}

// The preferences follow the same rule: a file that cannot be used is kept
// aside or left alone, and the values start from none.
TEST_F(MivSettingsProblemsTest, BrokenPreferencesAreNeverWrittenOver)
{
    struct Case
    {
        const char* what;
        std::function<void(const QString& path)> make;
        bool keptAside;
    };
    const Case cases[] = {
        {"not a property list", [](const QString& path) { ASSERT_TRUE(writeTo(path, "<plist><dict><key>k")); }, true},
        {"no dictionary",
         [](const QString& path) {
             ASSERT_TRUE(writeTo(path, "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"));
         },
         true},
        // The property-list library would stop the program on this key.
        {"a NUL in a key",
         [](const QString& path) {
             ASSERT_TRUE(writeTo(path, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a&#0;b</key>"
                                       "<string>v</string></dict></plist>"));
         },
         true},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside"))); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        c.make(m_defaults);
        const QByteArray before = QFileInfo(m_defaults).isFile() ? contentsOf(m_defaults) : QByteArray();

        auto context = start();
        const QList<MivSettingsProblem> problems = context->loadProblems();
        ASSERT_EQ(problems.size(), 1);
        EXPECT_EQ(problems[0].path, m_defaults);
        EXPECT_EQ(problems[0].savingOff(), !c.keptAside);
        MivPreferences& defaults = MivPreferences::sharedInstance();
        EXPECT_FALSE(defaults.objectForKey(QStringLiteral("k")).isValid());
        defaults.setObject(QStringLiteral("new"), QStringLiteral("k"));
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("k")), QVariant(QStringLiteral("new"))) << "held for the session";

        start();
        if (c.keptAside) {
            ASSERT_EQ(keptCopiesOf(m_defaults), QStringList{problems[0].keptAt});
            EXPECT_EQ(contentsOf(problems[0].keptAt), before);
            EXPECT_EQ(defaults.objectForKey(QStringLiteral("k")), QVariant(QStringLiteral("new")));
            EXPECT_TRUE(MivContext::context()->loadProblems().isEmpty());
        } else {
            EXPECT_TRUE(QFileInfo(m_defaults + QStringLiteral("/inside")).isDir());
            EXPECT_FALSE(defaults.objectForKey(QStringLiteral("k")).isValid());
            EXPECT_EQ(MivContext::context()->loadProblems().size(), 1);
        }
    }
}

// A file the user cannot open (left root's 0600 by a run under sudo, here
// mode 000) is no damage: the program says it cannot read it and why, runs
// on defaults, and neither moves it nor writes over it, at a periodic save,
// at quit or on a change of a preference. Once readable again it holds what
// the user had. Root opens anything, so as root this runs again as nobody.
TEST_F(MivSettingsProblemsTest, UnreadableFilesAreLeftAsTheyAre)
{
    if (::getuid() == 0) {
        const mivtest::RerunResult rerun =
            mivtest::rerunAsNobody(QStringLiteral("MivSettingsProblemsTest.UnreadableFilesAreLeftAsTheyAre"));
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    const QByteArray archive = archiveWith(QStringLiteral("MivContext"), 150);
    const QByteArray defaults = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>mine</string>"
                                "</dict></plist>";
    ASSERT_TRUE(writeTo(m_archive, archive));
    ASSERT_TRUE(writeTo(m_defaults, defaults));
    for (const QString& path : {m_archive, m_defaults})
        ASSERT_EQ(::chmod(plat::Path::toNative(path).constData(), 0), 0);
    const auto untouched = [](const QString& path) {
        struct stat info
        {};
        return ::lstat(plat::Path::toNative(path).constData(), &info) == 0 && S_ISREG(info.st_mode)
               && (info.st_mode & 07777) == 0 && keptCopiesOf(path).isEmpty();
    };

    auto first = start();
    const QList<MivSettingsProblem> problems = first->loadProblems();
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0].path, m_archive);
    EXPECT_EQ(problems[1].path, m_defaults);
    for (const MivSettingsProblem& problem : problems) {
        EXPECT_TRUE(problem.savingOff());
        EXPECT_TRUE(problem.keptAt.isNull());
        EXPECT_TRUE(problem.reason.contains(plat::errnoText(EACCES))) << problem.reason.toStdString();
        EXPECT_TRUE(problem.description().contains(QStringLiteral("could not be read")))
            << problem.description().toStdString();
        EXPECT_TRUE(untouched(problem.path));
    }
    EXPECT_EQ(first->tabConstantSize(), 200);
    first->setTabConstantSize(123);
    MivContext::saveSettings();
    EXPECT_FALSE(MivContext::saveContext());
    MivPreferences::sharedInstance().setObject(QStringLiteral("new"), QStringLiteral("k"));
    EXPECT_EQ(MivPreferences::sharedInstance().objectForKey(QStringLiteral("k")), QVariant(QStringLiteral("new")))
        << "held for the session";
    EXPECT_TRUE(untouched(m_archive));
    EXPECT_TRUE(untouched(m_defaults));

    // The next start finds them as they were.
    EXPECT_EQ(start()->loadProblems().size(), 2);
    EXPECT_TRUE(untouched(m_archive));
    EXPECT_TRUE(untouched(m_defaults));

    for (const QString& path : {m_archive, m_defaults})
        ASSERT_EQ(::chmod(plat::Path::toNative(path).constData(), 0600), 0);
    EXPECT_EQ(contentsOf(m_archive), archive);
    EXPECT_EQ(contentsOf(m_defaults), defaults);
    auto readable = start();
    EXPECT_TRUE(readable->loadProblems().isEmpty());
    EXPECT_EQ(readable->tabConstantSize(), 150);
    EXPECT_EQ(MivPreferences::sharedInstance().objectForKey(QStringLiteral("k")), QVariant(QStringLiteral("mine")));
}

// Settings files linked into a folder of dotfiles stay links: a save and a
// changed preference write the files the links lead to, through a chain of
// links and to a link that leads to no file yet, private to the user as
// every settings file is.
TEST_F(MivSettingsProblemsTest, LinkedSettingsFilesAreWrittenThroughTheirLinks)
{
    QTemporaryDir dotfiles;
    ASSERT_TRUE(dotfiles.isValid());
    const QString savedArchive = dotfiles.filePath(QStringLiteral("settings.plist"));
    const QString savedDefaults = dotfiles.filePath(QStringLiteral("pl.olmi.Mivo.plist"));
    ASSERT_TRUE(writeTo(savedArchive, archiveWith(QStringLiteral("MivContext"), 150)));
    ASSERT_TRUE(writeTo(savedDefaults, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>"
                                       "<string>mine</string></dict></plist>"));
    const QString configFolder = QFileInfo(m_archive).path();
    // One link absolute, one relative to its folder.
    ASSERT_TRUE(QFile::link(savedArchive, m_archive));
    ASSERT_EQ(::symlink(plat::Path::toNative(QDir(configFolder).relativeFilePath(savedDefaults)).constData(),
                        plat::Path::toNative(m_defaults).constData()),
              0);
    const auto linkTo = [](const QString& link) {
        struct stat info
        {};
        if (::lstat(plat::Path::toNative(link).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return QString();
        return QFileInfo(link).symLinkTarget();
    };
    const auto mode = [](const QString& path) {
        struct stat info
        {};
        return ::stat(plat::Path::toNative(path).constData(), &info) == 0 ? info.st_mode & 07777 : 01000000u;
    };

    auto first = start();
    EXPECT_TRUE(first->loadProblems().isEmpty());
    EXPECT_EQ(first->tabConstantSize(), 150);
    first->setTabConstantSize(123);
    ASSERT_TRUE(MivContext::saveContext());
    MivPreferences::sharedInstance().setObject(QStringLiteral("new"), QStringLiteral("k"));

    EXPECT_EQ(linkTo(m_archive), savedArchive);
    EXPECT_EQ(linkTo(m_defaults), savedDefaults);
    EXPECT_EQ(mode(savedArchive), 0600u);
    EXPECT_EQ(mode(savedDefaults), 0600u);
    EXPECT_EQ(QDir(dotfiles.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("pl.olmi.Mivo.plist"), QStringLiteral("settings.plist")}))
        << "no temporary file is left";
    auto second = start();
    EXPECT_EQ(second->tabConstantSize(), 123);
    EXPECT_EQ(MivPreferences::sharedInstance().objectForKey(QStringLiteral("k")), QVariant(QStringLiteral("new")));

    // A chain of links whose last leads to no file yet: the save makes it.
    ASSERT_TRUE(QFile::remove(m_archive));
    const QString middle = dotfiles.filePath(QStringLiteral("current"));
    const QString fresh = dotfiles.filePath(QStringLiteral("fresh.plist"));
    ASSERT_TRUE(QFile::link(QStringLiteral("fresh.plist"), middle));
    ASSERT_TRUE(QFile::link(middle, m_archive));
    auto third = start();
    EXPECT_TRUE(third->loadProblems().isEmpty());
    EXPECT_EQ(third->tabConstantSize(), 200);
    third->setTabConstantSize(77);
    ASSERT_TRUE(MivContext::saveContext());
    EXPECT_EQ(linkTo(m_archive), middle);
    EXPECT_EQ(linkTo(middle), fresh);
    EXPECT_EQ(mode(fresh), 0600u);
    EXPECT_EQ(start()->tabConstantSize(), 77);
}

// In a configuration folder others may write (sticky, as /tmp), another
// user's link at a settings file, at the settings folder or at the folder
// above it supplies nothing and receives nothing: the program says it did
// not follow it and runs on defaults. A link at a file is moved out of the
// way and the user's own file is saved in its place; a link at a folder
// leaves saving off, since there is no place of the user's to save to.
// Root gives the links away.
TEST_F(MivSettingsProblemsTest, AStrangersLinksAreNeitherReadNorWrittenThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    constexpr uid_t kNobody = 65534;
    const auto own = [](const QString& path, uid_t owner) {
        ASSERT_EQ(::lchown(plat::Path::toNative(path).constData(), owner, owner), 0);
    };
    const auto isLink = [](const QString& path) {
        struct stat info
        {};
        return ::lstat(plat::Path::toNative(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
    };
    const auto treeOf = [](const QString& root) {
        QMap<QString, QByteArray> files;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(QDir(root).relativeFilePath(path), contentsOf(path));
        }
        return files;
    };

    enum class Link { SettingsFile, PreferencesFile, Folder, FolderAbove };
    struct Case
    {
        const char* what;
        Link at;
    };
    const Case cases[] = {
        {"the settings file", Link::SettingsFile},
        {"the preferences file", Link::PreferencesFile},
        {"the settings folder", Link::Folder},
        {"the folder above it", Link::FolderAbove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        // The other user's settings, which their links lead to.
        const QString theirs = top.filePath(QStringLiteral("theirs"));
        const QString theirFolder = theirs + QStringLiteral("/config/mivo");
        ASSERT_TRUE(QDir().mkpath(theirFolder));
        ASSERT_TRUE(
            writeTo(theirFolder + QStringLiteral("/settings.plist"), archiveWith(QStringLiteral("MivContext"), 150)));
        ASSERT_TRUE(writeTo(theirFolder + QStringLiteral("/pl.olmi.Mivo.plist"),
                            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>theirs</string>"
                            "</dict></plist>"));
        for (const QString& path :
             {theirs, theirs + QStringLiteral("/config"), theirFolder, theirFolder + QStringLiteral("/settings.plist"),
              theirFolder + QStringLiteral("/pl.olmi.Mivo.plist")})
            own(path, kNobody);
        const QString shared = top.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chmod(plat::Path::toNative(shared).constData(), 01777), 0);

        QString configHome = shared;
        const QString folder = shared + QStringLiteral("/mivo");
        QString planted;
        switch (c.at) {
        case Link::SettingsFile:
        case Link::PreferencesFile: {
            ASSERT_TRUE(plat::Path::makePath(folder, 0700));
            const QString name =
                c.at == Link::SettingsFile ? QStringLiteral("settings.plist") : QStringLiteral("pl.olmi.Mivo.plist");
            planted = folder + u'/' + name;
            ASSERT_TRUE(QFile::link(theirFolder + u'/' + name, planted));
            break;
        }
        case Link::Folder:
            planted = folder;
            ASSERT_TRUE(QFile::link(theirFolder, planted));
            break;
        case Link::FolderAbove:
            configHome = shared + QStringLiteral("/config");
            planted = configHome;
            ASSERT_TRUE(QFile::link(theirs + QStringLiteral("/config"), planted));
            break;
        }
        own(planted, kNobody);
        const auto before = treeOf(theirs);
        mivtest::ScopedEnv config("XDG_CONFIG_HOME", plat::Path::toNative(configHome));
        const QString archive = MivSettingsLocations::settingsFilePath();
        const QString defaults = MivSettingsLocations::preferencesFilePath();
        const bool atFolder = c.at == Link::Folder || c.at == Link::FolderAbove;

        auto first = start();
        MivPreferences& preferences = MivPreferences::sharedInstance();
        EXPECT_EQ(first->tabConstantSize(), 200) << "defaults";
        EXPECT_FALSE(preferences.objectForKey(QStringLiteral("k")).isValid());
        QStringList told;
        for (const MivSettingsProblem& problem : first->loadProblems()) {
            told.append(problem.path);
            EXPECT_TRUE(problem.reason.contains(QStringLiteral("not followed"))) << problem.reason.toStdString();
            EXPECT_EQ(problem.savingOff(), atFolder);
            if (!atFolder) {
                EXPECT_TRUE(isLink(problem.keptAt)) << "the link moved, not what it leads to";
            }
        }
        const QStringList expected = atFolder                     ? QStringList{archive, defaults}
                                     : c.at == Link::SettingsFile ? QStringList{archive}
                                                                  : QStringList{defaults};
        EXPECT_EQ(told.join(u'\n').toStdString(), expected.join(u'\n').toStdString());

        first->setTabConstantSize(123);
        EXPECT_EQ(MivContext::saveContext(), !atFolder);
        preferences.setObject(QStringLiteral("mine"), QStringLiteral("k"));
        EXPECT_EQ(treeOf(theirs), before) << "nothing written where the link leads";

        auto second = start();
        if (atFolder) {
            EXPECT_EQ(second->tabConstantSize(), 200);
            EXPECT_EQ(second->loadProblems().size(), 2);
            EXPECT_FALSE(preferences.objectForKey(QStringLiteral("k")).isValid());
            EXPECT_TRUE(isLink(planted)) << "the link stays";
        } else {
            EXPECT_TRUE(second->loadProblems().isEmpty());
            EXPECT_EQ(second->tabConstantSize(), 123) << "saved in the user's own file";
            EXPECT_EQ(preferences.objectForKey(QStringLiteral("k")), QVariant(QStringLiteral("mine")));
            EXPECT_FALSE(isLink(planted));
        }
        EXPECT_EQ(treeOf(theirs), before);
        MivContext::resetForTesting();
        preferences.resetForTesting();
    }
}

// Not only links: another user's real folder or file on the way to the
// settings, or a folder every user may write, is no place of the user's.
// The program says the settings could not be read, with why, and runs on
// defaults; nothing of the user's is written into such a folder. Another
// user's file in a sticky folder of root's is moved out of the way like a
// broken file, and the user's own is saved in its place. Root gives the
// files away.
TEST_F(MivSettingsProblemsTest, AnotherUsersFolderOrFileIsNeitherReadNorWrittenThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    constexpr uid_t kNobody = 65534;
    const auto give = [](const QString& path, uid_t owner, mode_t mode) {
        ASSERT_EQ(::chown(plat::Path::toNative(path).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(plat::Path::toNative(path).constData(), mode), 0);
    };
    const auto treeOf = [](const QString& root) {
        QMap<QString, QByteArray> files;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(QDir(root).relativeFilePath(path), contentsOf(path));
        }
        return files;
    };

    struct Case
    {
        const char* what;
        // Below the shared sticky folder: the configuration folder, and
        // owner and mode of it and of "mivo" in it.
        const char* configHome;
        uid_t configOwner;
        mode_t configMode;
        uid_t folderOwner;
        mode_t folderMode;
        // The files' owner.
        uid_t fileOwner;
        // The files are moved aside and the user's own saved in their place;
        // else saving is off.
        bool savedInPlace;
        const char* why;
    };
    const Case cases[] = {
        {"another user's settings folder", "", 0, 01777, kNobody, 0755, kNobody, false, "another user"},
        {"another user's configuration folder", "config", kNobody, 0755, 0, 0700, 0, false, "another user"},
        {"a settings folder every user may write", "", 0, 01777, 0, 0777, kNobody, false, "every user"},
        {"another user's files in a sticky folder of root's", "", 0, 01777, 0, 01777, kNobody, true, "another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const QString shared = top.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(shared));
        give(shared, 0, 01777);
        const QString configHome = *c.configHome ? shared + u'/' + QLatin1String(c.configHome) : shared;
        const QString folder = configHome + QStringLiteral("/mivo");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString archive = folder + QStringLiteral("/settings.plist");
        const QString defaults = folder + QStringLiteral("/pl.olmi.Mivo.plist");
        ASSERT_TRUE(writeTo(archive, archiveWith(QStringLiteral("MivContext"), 150)));
        ASSERT_TRUE(writeTo(defaults, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>"
                                      "<string>theirs</string></dict></plist>"));
        give(archive, c.fileOwner, 0644);
        give(defaults, c.fileOwner, 0644);
        give(folder, c.folderOwner, c.folderMode);
        if (configHome != shared)
            give(configHome, c.configOwner, c.configMode);
        const auto before = treeOf(configHome);
        const mivtest::ScopedEnv config("XDG_CONFIG_HOME", plat::Path::toNative(configHome));
        ASSERT_EQ(MivSettingsLocations::settingsFilePath(), archive);

        auto first = start();
        MivPreferences& preferences = MivPreferences::sharedInstance();
        EXPECT_EQ(first->tabConstantSize(), 200) << "defaults";
        EXPECT_FALSE(preferences.objectForKey(QStringLiteral("k")).isValid());
        QStringList told;
        for (const MivSettingsProblem& problem : first->loadProblems()) {
            told.append(problem.path);
            EXPECT_TRUE(problem.description().startsWith(
                QStringLiteral("The settings file \u201C%1\u201D could not be read").arg(problem.path)))
                << problem.description().toStdString();
            EXPECT_TRUE(problem.reason.contains(QLatin1String(c.why))) << problem.reason.toStdString();
            EXPECT_EQ(problem.savingOff(), !c.savedInPlace);
        }
        EXPECT_EQ(told, (QStringList{archive, defaults}));

        first->setTabConstantSize(123);
        EXPECT_EQ(MivContext::saveContext(), c.savedInPlace);
        preferences.setObject(QStringLiteral("mine"), QStringLiteral("k"));
        if (!c.savedInPlace) {
            EXPECT_EQ(treeOf(configHome), before) << "nothing written there";
            auto second = start();
            EXPECT_EQ(second->tabConstantSize(), 200);
            EXPECT_EQ(second->loadProblems().size(), 2);
        } else {
            // Theirs kept aside as they were, the user's own in their place.
            for (const QString& path : {archive, defaults}) {
                const QStringList kept = keptCopiesOf(path);
                ASSERT_EQ(kept.size(), 1);
                EXPECT_EQ(contentsOf(kept.first()), before.value(QStringLiteral("mivo/") + QFileInfo(path).fileName()));
                struct stat mine
                {};
                ASSERT_EQ(::stat(plat::Path::toNative(path).constData(), &mine), 0);
                EXPECT_EQ(mine.st_uid, 0u);
                EXPECT_EQ(mine.st_mode & 0777, 0600u);
            }
            auto second = start();
            EXPECT_TRUE(second->loadProblems().isEmpty());
            EXPECT_EQ(second->tabConstantSize(), 123);
            EXPECT_EQ(preferences.objectForKey(QStringLiteral("k")), QVariant(QStringLiteral("mine")));
        }
        MivContext::resetForTesting();
        preferences.resetForTesting();
    }
}

// The data folder (tags, the user's syntax definitions and plug-ins) and
// the log folder in another user's folder are not used: nothing is read
// from them or made in them.
TEST_F(MivSettingsProblemsTest, AnotherUsersDataAndLogFoldersAreNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    constexpr uid_t kNobody = 65534;
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString shared = top.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared + QStringLiteral("/mivo/Syntax Definitions")));
    ASSERT_TRUE(QDir().mkpath(shared + QStringLiteral("/MIVO/logs")));
    ASSERT_EQ(::chmod(plat::Path::toNative(shared).constData(), 01777), 0);
    for (const QString& path : {shared + QStringLiteral("/mivo"), shared + QStringLiteral("/mivo/Syntax Definitions"),
                                shared + QStringLiteral("/MIVO"), shared + QStringLiteral("/MIVO/logs")})
        ASSERT_EQ(::chown(plat::Path::toNative(path).constData(), kNobody, kNobody), 0);
    const mivtest::ScopedEnv data("XDG_DATA_HOME", plat::Path::toNative(shared));

    EXPECT_TRUE(MivSettingsLocations::trustedDataFolder().isNull());
    EXPECT_TRUE(MivContext::programFolderPath().isNull());
    EXPECT_TRUE(MivTagStore::defaultPath().isNull());
    EXPECT_FALSE(
        MivSyntaxDefinitionSet::standardFolders().contains(shared + QStringLiteral("/mivo/Syntax Definitions")));
    {
        const mivtest::ScopedLogState restore;
        plat::LogSetup logs;
        logs.folder = shared + QStringLiteral("/MIVO/logs");
        EXPECT_FALSE(plat::setupLogging(logs));
    }
    EXPECT_EQ(QDir(shared + QStringLiteral("/mivo")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Syntax Definitions")})
        << "nothing made there";
    EXPECT_TRUE(QDir(shared + QStringLiteral("/MIVO/logs")).isEmpty());
}

// A first start writes an archive that the second start takes as it is:
// the one-time migration must not reset the new user's choices.
TEST_F(MivSettingsProblemsTest, ANewUsersChoicesSurviveTheSecondStart)
{
    QVariantMap scheme = MivDefaultColorRules::createColorsConfiguration();
    MivColorDef rule;
    rule.definition = QStringLiteral("*.mine");
    rule.color = plat::Color::fromSystem(plat::SystemColor::SystemBlue);
    scheme.insert(QStringLiteral("colorArray"), QVariantList{QVariant::fromValue(rule)});

    auto first = start();
    EXPECT_TRUE(first->loadProblems().isEmpty()) << "no file is no problem";
    first->setTabStyle(QStringLiteral("Adium"));
    first->setLightColors(scheme);
    first->setDarkColors(scheme);
    ASSERT_TRUE(MivContext::saveContext());

    auto second = start();
    EXPECT_EQ(second->tabStyle(), QStringLiteral("Adium"));
    EXPECT_EQ(second->lightColors()->value(QStringLiteral("colorArray")).toList(), scheme.value(QStringLiteral("colorArray")).toList());
    EXPECT_EQ(second->darkColors()->value(QStringLiteral("colorArray")).toList(), scheme.value(QStringLiteral("colorArray")).toList());
}

} // namespace
