/*
 * Checks that the settings survive being stored: first as an archive object, then as XML, then as
 * the file in the configuration folder. A context is encoded, decoded into a second one and
 * compared, while hand-built archives stand for older, incomplete or odd input. A stored marker
 * decides whether a load migrates old values, so archives that must keep their values carry it.
 * The last tests write through the file system and check that a killed or failed save leaves a
 * complete earlier file behind.
 */
#include "SettingsTestSupport.h"

#include "app/colors/MivColorDef.h"
#include "app/settings/MivArchiveCoding.h"
#include "app/settings/MivDefaultColorRules.h"
#include "platform/ObjectArchive.h"
#include "platform/ObjectArchiveWriter.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "support/ScopedTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using mivtest::SettingsTest;

class MivContextArchiveTest : public SettingsTest
{
protected:
    // Goes through XML text and not just the object, so a value whose type the text form cannot
    // hold shows as well. If writing fails, the empty byte array makes reading fail too and the
    // result is null. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    static std::shared_ptr<MivContext> roundTrip(const MivContext& context)
    {
        plat::Error error;
        const auto xml = plat::ObjectArchive::toXml(context.encodeWithCoder(), &error);
        EXPECT_TRUE(xml) << error.description().toStdString();
        const auto root = plat::ObjectArchive::fromXml(xml.value_or(QByteArray()), &error);
        EXPECT_TRUE(root) << error.description().toStdString();
        return root ? MivContext::initWithCoder(*root) : nullptr;
    }

    // An archive holding only the given keys, as an older program wrote.
    static std::shared_ptr<MivContext> decode(const std::function<void(plat::ObjectArchiveWriter&)>& keys)
    {
        // The writer starts empty, so any key the callback does not encode is absent from the
        // archive.
        plat::ObjectArchiveWriter coder(QStringLiteral("MivContext"));
        keys(coder);
        return MivContext::initWithCoder(coder.object());
    }

    // Loading replaces a font that is not installed with the default, so the round trip needs a
    // family that this machine has. An empty result tells the caller to skip.
    static QString anyInstalledFont()
    {
        for (const char* family : {"DejaVu Sans Mono", "DejaVu Sans", "Liberation Mono", "Noto Sans Mono"}) {
            if (MivContext::fontExists(QString::fromLatin1(family)))
                return QString::fromLatin1(family);
        }
        return QString();
    }
};

// The keys as settings files hold them ("sandboxCtx", "dividerThicknes" and
// the other odd ones are stored names and stay).
const char* const kKeys[] = {
    "isFullScreen", "svnVersion", "hideTitlebar", "showSquareBrackets", "showParentDir", "tableRowHeightMargin",
    "lastFilterOperation", "openTabPlacementOption", "overwriteOption", "compressorOption", "enableSVN", "enableGIT",
    "calculateAllSizes", "useTrash", "useLocalizedNames", "dontShowFullDiskAccessInfo", "dirCountInFooter", "opersOnDock",
    "panelAnimation", "synchPanelTablesSettings", "openTabAnimation", "confirmCopy", "confirmDelete", "doInBackground",
    "doMergeFolders", "doCopyPermissions", "tools", "colors", "dark-colors", "alternate", "tabConstantSize", "tabStyle",
    "maxHistoryEntries", "tabVariableSize", "commonFavs", "addOpenedDocumentsToRecent", "commonHistory", "showHighlight",
    "horizontalGrid", "verticalGrid", "dualVertical", "boldFolders", "foldersAlwaysByName", "showLabelAsCircle",
    "foldersFirst", "packagesFirst", "iconPreview", "caseSensitiveNameSorting", "fileSizeCalculationFormat", "permsFormat",
    "defEnc", "othEnc", "extOption", "extEditors", "extPath", "extViewOption", "extViewPath", "fontSize", "fontName",
    "dateFormat", "editorFontSize", "editorFontName", "left", "right", "sideBar", "statusBar", "commandLine", "actionBar",
    "dualMode2", "maxSimultaneousTransfers", "startPausedFileOperations", "queueFileOperations", "tableHighlight",
    "dividerThicknes", "sizeDisplayFormat", "textWrap", "lineNoView", "dictionary", "sandboxCtx", "sideBarIconsSize",
    "otherShortcuts", "treatPckgAsFld", "quickSearchBeginning", "quickSearchEnding", "quickSearchOption", "largeFileEditSize",
};

// Every property away from its default, so a key that is not written or
// not read shows.
std::shared_ptr<MivContext> changedContext(const QString& font)
{
    // initContext has to come first: it makes the light and dark schemes that are dereferenced and
    // changed further down.
    auto c = MivContext::create();
    c->initContext();
    c->setIsFullScreen(true);
    c->setSvnVersion(QStringLiteral("svn-1.14"));
    c->setHideTitlebar(true);
    c->setShowSquareBrackets(true);
    c->setShowParentDir(false);
    c->setTableRowHeightMargin(3);
    c->setLastFilterOperation(2004);
    c->setOpenTabPlacementOption(2);
    c->setOverwriteOption(4);
    c->setCompressorOption(QStringLiteral("zip"));
    c->setEnableSVN(true);
    c->setEnableGIT(false);
    c->setCalculateAllSizes(true);
    c->setUseTrash(false);
    c->setUseLocalizedNames(true);
    c->setDontShowFullDiskAccessInfo(true);
    c->setDirCountInFooter(false);
    c->setOpersOnDock(true);
    c->setPanelAnimation(false);
    c->setSynchPanelTablesSettings(false);
    c->setOpenTabAnimation(true);
    c->setConfirmCopy(false);
    c->setConfirmDelete(false);
    c->setDoInBackground(true);
    c->setDoMergeFolders(true);
    c->setDoCopyPermissions(false);
    MivToolDef tool;
    tool.name = QStringLiteral("grep");
    tool.path = QStringLiteral("/usr/bin/grep");
    tool.params = QList<MivToolParamDef>{{QStringLiteral("-r")}, {QStringLiteral("${source selected paths}")}};
    tool.shortcut = MivToolShortcut{5, 0x100000};
    tool.runAsOption = 2;
    // The second tool has nothing set, which checks that empty fields survive as well as filled
    // ones and that the entry is not dropped.
    c->setTools({tool, MivToolDef()});
    QVariantMap light = *c->lightColors();
    light.insert(QStringLiteral("negativeSelection"), true);
    c->setLightColors(light);
    QVariantMap dark = *c->darkColors();
    dark.insert(QStringLiteral("markColor"), QVariant::fromValue(plat::Color::fromRgba(QColor(1, 2, 3))));
    c->setDarkColors(dark);
    c->setAlternate(true);
    c->setTabConstantSize(150);
    c->setTabStyle(QStringLiteral("Card"));
    c->setMaxHistoryEntries(7);
    c->setTabVariableSize(true);
    c->setCommonFavs(false);
    c->setAddOpenedDocumentsToRecent(false);
    c->setCommonHistory(false);
    c->setShowHighlightOnInactive(true);
    c->setShowHorizontalGrid(true);
    c->setShowVerticalGrid(true);
    c->setDualVertical(false);
    c->setBoldFolders(true);
    c->setFoldersAlwaysByName(true);
    c->setShowLabelAsCircle(false);
    c->setFoldersFirst(false);
    c->setPackagesFirst(false);
    c->setIconPreview(true);
    c->setCaseSensitiveNameSorting(true);
    c->setFileSizeCalculationFormat(1000);
    c->setPermissionFormat(2);
    // The sum is 0x80000201, or 2147484161, which is above the largest signed 32-bit number.
    // Passing it through a signed int on the way would bring it back negative.
    c->setNewFileEncoding(0x80000000u | 0x0201u);
    c->setCannotGuessEncoding(30);
    c->setExtEditorOption(1);
    // The two flags differ, so swapping them while reading or writing would show.
    c->setExtEditors(QVariantList{QVariantMap{{QStringLiteral("exts"), QStringLiteral("txt,md")},
                                              {QStringLiteral("appPath"), QStringLiteral("/usr/bin/gedit")},
                                              {QStringLiteral("viewEnabled"), qint64(0)},
                                              {QStringLiteral("editEnabled"), qint64(1)}}});
    c->setExtEditorPath(QStringLiteral("/usr/bin/vim"));
    c->setExtViewOption(1);
    c->setExtViewPath(QStringLiteral("/usr/bin/less"));
    c->setFontSize(QVariant(qint64(14)));
    // Has to be an installed family; any other name would come back as the default and the
    // comparison would fail.
    c->setFontName(font);
    c->setDateFormat(QStringLiteral("yyyy-MM-dd"));
    // A fraction here and a whole number for fontSize above, so both kinds of number pass through
    // the archive.
    c->setEditorFontSize(QVariant(10.5));
    c->setEditorFontName(font);
    c->left()->setShowHidden(true);
    // %E9 is a single byte that is not valid UTF-8. The history must keep it percent-encoded,
    // because decoding it to text would lose the byte.
    c->left()->history().append(QUrl(QStringLiteral("file:///tmp/caf%E9")));
    c->right()->setSelectedItem(2);
    c->setSideBarVisible(true);
    c->setStatusBarVisible(false);
    c->setCommandLineVisible(false);
    c->setActionBarVisible(false);
    c->setDualMode(1);
    c->setMaxSimultaneousTransfers(5);
    c->setStartPausedFileOperations(true);
    c->setQueueFileOperations(true);
    c->setTableHighlight(2);
    c->setDividerThickness(3);
    c->setSizeDisplayFormat(1);
    c->setTextWrap(true);
    c->setLineNoView(true);
    // Without this marker the load would run the migration, which sets the tab style and colour
    // rules back and would break the comparison.
    c->setDictObject(QStringLiteral("YES"), QStringLiteral("migrated_1.13.4"));
    c->setDictObject(QVariantList{1, QStringLiteral("two")}, QStringLiteral("dialog.last"));
    c->setGrantContext(QStringLiteral("/home/user"));
    c->setSidebarIconsSize(QVariant(qint64(2)));
    c->setShortcuts({{QStringLiteral("goUp"), MivShortcutEntry{QStringLiteral("Up"), 126, 0x100000, 126, 0x100000}}});
    c->setTreatPackagesAsFolders(true);
    c->setQuickSearchBeginning(true);
    c->setQuickSearchEnding(true);
    c->setQuickSearchOption(3);
    c->setLargeFileEditSize(200);
    return c;
}

TEST_F(MivContextArchiveTest, WritesEveryKeyInOrder)
{
    const auto c = MivContext::create();
    // An empty list still exists, so its key is expected among the written ones.
    c->setExtEditors(QVariantList{});
    QStringList expected;
    for (const char* key : kKeys)
        expected.append(QString::fromLatin1(key));
    // Guards the table itself, so that a key dropped from it by accident is noticed before the
    // comparison.
    ASSERT_EQ(expected.size(), 86);
    QStringList written;
    for (const auto& entry : c->encodeWithCoder().entries)
        written.append(entry.first);
    EXPECT_EQ(written, expected);

    // An invalid QVariant means that there is no list, unlike the empty list above.
    c->setExtEditors(QVariant());
    written.clear();
    for (const auto& entry : c->encodeWithCoder().entries)
        written.append(entry.first);
    expected.removeAll(QStringLiteral("extEditors"));
    EXPECT_EQ(written, expected) << "the external editors are written only when the list exists";
}

TEST_F(MivContextArchiveTest, EveryKeyRoundTrips)
{
    const QString font = anyInstalledFont();
    if (font.isEmpty())
        GTEST_SKIP() << "no known font family is installed";
    const auto c = changedContext(font);
    const auto back = roundTrip(*c);
    ASSERT_TRUE(back);
// Expanded once for each entry of the property list, so a property added there is compared without
// a change here. It proves something only if changedContext also moves that property off its
// default, since a lost key otherwise reads back as the same value.
#define MIV_EXPECT_SAME(Type, name, setter, initial, notify) \
    EXPECT_EQ(back->name(), c->name()) << #name;
    MIV_CONTEXT_PROPERTIES(MIV_EXPECT_SAME)
#undef MIV_EXPECT_SAME
    EXPECT_EQ(back->svnStatusRecursive(), false);
    EXPECT_EQ(back->enableGIT(), false);
    EXPECT_EQ(back->enableSVN(), true);
    EXPECT_EQ(back->tools(), c->tools());
    EXPECT_EQ(back->lightColors(), c->lightColors());
    EXPECT_EQ(back->darkColors(), c->darkColors());
    EXPECT_EQ(back->dict(), c->dict());
    EXPECT_EQ(back->shortcuts(), c->shortcuts());
    EXPECT_TRUE(back->left()->showHidden());
    EXPECT_EQ(back->left()->history(), c->left()->history());
    EXPECT_EQ(back->right()->selectedItem(), 2);
    EXPECT_EQ(back->tableHighlight(), 2);
}

TEST_F(MivContextArchiveTest, OlderAndIncompleteArchivesLoadByTheRules)
{
    // Nothing at all: defaults, no sides, an empty store, the migration marker.
    const auto empty = decode([](plat::ObjectArchiveWriter&) {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->dualMode(), 3);
    EXPECT_FALSE(empty->left()) << "the sides are read without a presence test";
    EXPECT_FALSE(empty->right());
    // An archive without a dictionary still gets the marker, so the next save carries it and the
    // migration does not run again.
    EXPECT_EQ(empty->dict(), (QVariantMap{{QStringLiteral("migrated_1.13.4"), QStringLiteral("YES")}}));
    EXPECT_FALSE(empty->lightColors()) << "made later by initContext";

    // External editors of the older form become four-key entries.
    const auto old = decode([](plat::ObjectArchiveWriter& c) {
        // The first entry has an extra key and no flags. It is expected to lose "other" and to
        // gain both flags with the value 1.
        c.encodeObject(QStringLiteral("extEditors"),
                       QVariantList{QVariantMap{{QStringLiteral("exts"), QStringLiteral("c")},
                                                {QStringLiteral("appPath"), QStringLiteral("/usr/bin/emacs")},
                                                {QStringLiteral("other"), 1}},
                                    QVariantMap{{QStringLiteral("exts"), QStringLiteral("h")}}});
    });
    const QVariantList editors = old->extEditors().toList();
    ASSERT_EQ(editors.size(), 2);
    EXPECT_EQ(editors[0].toMap(), (QVariantMap{{QStringLiteral("exts"), QStringLiteral("c")},
                                               {QStringLiteral("appPath"), QStringLiteral("/usr/bin/emacs")},
                                               {QStringLiteral("viewEnabled"), qint64(1)},
                                               {QStringLiteral("editEnabled"), qint64(1)}}));
    // The second entry names no program, yet it is kept and gets its flags too.
    EXPECT_EQ(editors[1].toMap().value(QStringLiteral("editEnabled")), QVariant(qint64(1)));
    const QVariantList current{QVariantMap{{QStringLiteral("exts"), QStringLiteral("c")},
                                           {QStringLiteral("appPath"), QStringLiteral("/a")},
                                           {QStringLiteral("viewEnabled"), qint64(0)},
                                           {QStringLiteral("editEnabled"), qint64(1)}}};
    // Entries that already have the four keys must come back unchanged: the 0 in viewEnabled must
    // not turn into the 1 that older entries receive.
    EXPECT_EQ(decode([&](plat::ObjectArchiveWriter& c) { c.encodeObject(QStringLiteral("extEditors"), current); })
                  ->extEditors()
                  .toList(),
              current);

    // A font that does not exist keeps both defaults, even with a size.
    const auto fonts = decode([](plat::ObjectArchiveWriter& c) {
        // fontName is unknown and editorFontName is not written at all. In both cases the stored
        // size of 30 is ignored and 12 is used, so a size counts only together with a usable name.
        c.encodeObject(QStringLiteral("fontName"), QStringLiteral("No Such Font Family 4711"));
        c.encodeObject(QStringLiteral("fontSize"), QVariant(quint64(30)));
        c.encodeObject(QStringLiteral("editorFontSize"), QVariant(quint64(30)));
    });
    EXPECT_EQ(fonts->fontName(), MivContext::defaultFontFamily());
    EXPECT_EQ(fonts->fontSize(), QVariant(qint64(12)));
    EXPECT_EQ(fonts->editorFontName(), MivContext::defaultFixedFontFamily());
    EXPECT_EQ(fonts->editorFontSize(), QVariant(qint64(12)));

    // A light scheme alone gives an equal, separate dark one.
    QVariantMap light = MivDefaultColorRules::createColorsConfiguration();
    light.insert(QStringLiteral("colorArray"), MivDefaultColorRules::lightRules());
    const auto schemes = decode([&](plat::ObjectArchiveWriter& c) {
        c.encodeObject(QStringLiteral("colors"), MivArchiveCoding::toArchive(light));
        // The marker keeps the migration away, since that would give the two schemes different
        // default rules and hide whether the light one was copied.
        c.encodeObject(QStringLiteral("dictionary"), QVariantMap{{QStringLiteral("migrated_1.13.4"), QStringLiteral("YES")}});
    });
    ASSERT_TRUE(schemes->darkColors());
    EXPECT_EQ(*schemes->darkColors(), *schemes->lightColors());
    // Changing the dark scheme must leave the light one alone; shared data would turn the false
    // below into true.
    QVariantMap changed = *schemes->darkColors();
    changed.insert(QStringLiteral("negativeSelection"), true);
    schemes->setDarkColors(changed);
    EXPECT_EQ(schemes->lightColors()->value(QStringLiteral("negativeSelection")), QVariant(false));

    // Values of the wrong kind are not taken.
    const auto odd = decode([](plat::ObjectArchiveWriter& c) {
        // Each key is present but holds another type than expected: a number for text, text for a
        // number, text for a list and a list for an object. The values checked below are what the
        // context has when the key is absent.
        c.encodeObject(QStringLiteral("tabStyle"), QVariant(qint64(3)));
        c.encodeObject(QStringLiteral("defEnc"), QStringLiteral("utf8"));
        c.encodeObject(QStringLiteral("tools"), QStringLiteral("none"));
        c.encodeObject(QStringLiteral("left"), QVariantList{});
    });
    EXPECT_EQ(odd->tabStyle(), QStringLiteral("FinderLike"));
    EXPECT_EQ(odd->newFileEncoding(), 4u);
    EXPECT_TRUE(odd->tools().isEmpty());
    EXPECT_FALSE(odd->left());
}

TEST_F(MivContextArchiveTest, TheMigrationRunsOnce)
{
    // Both schemes get one rule that the defaults do not contain, so it is plain whether a load
    // kept the user's rules or replaced them.
    QVariantMap custom = MivDefaultColorRules::createColorsConfiguration();
    MivColorDef rule;
    rule.definition = QStringLiteral("*.mine");
    rule.color = plat::Color::fromSystem(plat::SystemColor::SystemBlue);
    custom.insert(QStringLiteral("colorArray"), QVariantList{QVariant::fromValue(rule)});
    // Builds the same archive with or without the marker, so any difference between the two loads
    // comes from the marker alone.
    const auto archive = [&](bool migrated) {
        plat::ObjectArchiveWriter c(QStringLiteral("MivContext"));
        c.encodeObject(QStringLiteral("tabStyle"), QStringLiteral("Adium"));
        c.encodeObject(QStringLiteral("colors"), MivArchiveCoding::toArchive(custom));
        c.encodeObject(QStringLiteral("dark-colors"), MivArchiveCoding::toArchive(custom));
        if (migrated)
            c.encodeObject(QStringLiteral("dictionary"), QVariantMap{{QStringLiteral("migrated_1.13.4"), QStringLiteral("YES")}});
        return c.object();
    };

    const auto before = MivContext::initWithCoder(archive(false));
    // Without the marker the stored "Adium" is replaced, and each scheme gets its own default
    // rules in place of the single custom one.
    EXPECT_EQ(before->tabStyle(), QStringLiteral("FinderLike"));
    EXPECT_EQ(before->lightColors()->value(QStringLiteral("colorArray")).toList(), MivDefaultColorRules::lightRules());
    EXPECT_EQ(before->darkColors()->value(QStringLiteral("colorArray")).toList(), MivDefaultColorRules::darkRules());
    EXPECT_EQ(before->dict().value(QStringLiteral("migrated_1.13.4")), QVariant(QStringLiteral("YES")));

    // What the migrated context writes carries the marker; the user's later
    // choices then survive the next load.
    before->setTabStyle(QStringLiteral("Adium"));
    before->setLightColors(custom);
    // The same values that the first load replaced now stay, because the encoded dictionary holds
    // the marker which that load added.
    const auto after = MivContext::initWithCoder(before->encodeWithCoder());
    EXPECT_EQ(after->tabStyle(), QStringLiteral("Adium"));
    EXPECT_EQ(after->lightColors()->value(QStringLiteral("colorArray")).toList(), custom.value(QStringLiteral("colorArray")).toList());

    const auto migrated = MivContext::initWithCoder(archive(true));
    EXPECT_EQ(migrated->tabStyle(), QStringLiteral("Adium"));
    EXPECT_EQ(migrated->darkColors()->value(QStringLiteral("colorArray")).toList(), custom.value(QStringLiteral("colorArray")).toList());
}

TEST_F(MivContextArchiveTest, LoadsAndSavesTheFileInTheConfigurationFolder)
{
    const QString path = MivContext::pathForContextDataFile();
    EXPECT_EQ(path, qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mivo/settings.plist"));
    EXPECT_TRUE(QDir(QFileInfo(path).path()).exists()) << "asking for the path makes the folder";
    // An earlier test in this process may have left a file; the first load has to find none.
    QFile::remove(path);

    MivContext::loadContext();
    const auto first = MivContext::context();
    EXPECT_EQ(first->tabStyle(), QStringLiteral("FinderLike"));
    EXPECT_FALSE(QFile::exists(path)) << "nothing is written before a save";
    // One plain property and one dictionary entry, so both ways of storing a value are checked
    // after the reload.
    first->setTabConstantSize(123);
    first->setDictObject(QStringLiteral("v"), QStringLiteral("dialog.key"));
    ASSERT_TRUE(MivContext::saveContext());
    struct stat st {};
    ASSERT_EQ(::stat(plat::Path::toNative(path).constData(), &st), 0);
    // The mask drops the file type bits. Settings may be read and written by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Drops the current context, so that the next load has to read the file. first still holds the
    // old object, so its address cannot be reused and the pointer comparison below is reliable.
    MivContext::resetForTesting();
    MivContext::loadContext();
    const auto second = MivContext::context();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->tabConstantSize(), 123);
    EXPECT_EQ(second->dict().value(QStringLiteral("dialog.key")), QVariant(QStringLiteral("v")));
    EXPECT_TRUE(second->lightColors()) << "initContext completed the schemes";

    // An unreadable file is kept aside and the program starts from defaults.
    // Copies kept aside by earlier tests in this process are not this one's.
    const QDir dataFolder(QFileInfo(path).path());
    for (const QString& name : dataFolder.entryList({QStringLiteral("settings.plist.unreadable-*")}))
        QFile::remove(dataFolder.filePath(name));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end: 2 control bytes and 7 letters make 9.
    file.write("\0\1garbage", 9);
    file.close();
    MivContext::resetForTesting();
    MivContext::loadContext();
    // 200 is the default; 123 would mean that the values from the earlier save were still in use.
    EXPECT_EQ(MivContext::context()->tabConstantSize(), 200);
    EXPECT_FALSE(QFile::exists(path));
    // Exactly one copy is expected, which holds only because older ones were removed above.
    const QStringList aside = QDir(QFileInfo(path).path()).entryList({QStringLiteral("settings.plist.unreadable-*")});
    EXPECT_EQ(aside.size(), 1);
    for (const QString& name : aside)
        QFile::remove(QFileInfo(path).path() + u'/' + name);
    QFile::remove(path);
}

// Run as a child by the test below: saves a large settings archive over and
// over until it is killed.
TEST(MivContextArchiveChild, SaveForever)
{
    // The variable is set only by the parent test. In an ordinary run this test is skipped, as its
    // loop has no end of its own.
    const QByteArray target = qgetenv("MIVO_TEST_SAVE_TARGET");
    if (target.isEmpty())
        GTEST_SKIP() << "only run as the child of KilledWhileSavingLeavesAReadableFile";
    const QString path = plat::Path::fromNative(target);
    auto context = MivContext::create();
    for (int round = 0;; ++round) {
        // The letter changes each round, from 'a' in round 0 to 'z' in round 25 and then 'a'
        // again, so neighbouring saves differ. The large block makes a save take longer, which
        // gives the kill a better chance to land inside one.
        context->setDictObject(QByteArray(256 * 1024, char('a' + round % 26)), QStringLiteral("blob"));
        context->setTabConstantSize(round);
        ASSERT_TRUE(plat::ObjectArchive::writeFile(path, context->encodeWithCoder(), nullptr));
        // Made only after the first save has succeeded, so once the parent sees it there is a
        // complete file to fall back on.
        if (round == 0)
            QFile(path + QStringLiteral(".started")).open(QIODevice::WriteOnly);
    }
}

TEST_F(MivContextArchiveTest, KilledWhileSavingLeavesAReadableFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mivo-data-demo.plist"));
    // The link names the running test program, which is started again below as the child.
    const QString self = plat::Path::fromNative(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toUtf8());
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A marker left by the previous attempt would end the wait before the new child has saved
        // anything.
        QFile::remove(path + QStringLiteral(".started"));
        // env puts the variable into the child's environment and then runs this program, with the
        // filter limiting it to the one endless test.
        plat::Process child(QStringLiteral("/usr/bin/env"),
                            {QStringLiteral("MIVO_TEST_SAVE_TARGET=") + path, self,
                             QStringLiteral("--gtest_filter=MivContextArchiveChild.SaveForever")});
        child.setOutputMode(plat::Process::OutputMode::Discard);
        ASSERT_TRUE(child.start());
        // Kill it somewhere inside its loop of saves; where does not matter.
        for (int i = 0; i < 6000 && !QFile::exists(path + QStringLiteral(".started")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait above ends after at most 6000 * 10 ms, about a minute. The extra 0, 7 and 14 ms
        // then move the kill to different points of the save loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt * 7));
        ::kill(child.pid(), SIGKILL);
        // Waits until the child is gone, so that nothing can still be writing when the file is
        // read.
        child.waitForExit();

        plat::Error error;
        const auto root = plat::ObjectArchive::readFile(path, &error);
        ASSERT_TRUE(root) << error.description().toStdString();
        const auto loaded = MivContext::initWithCoder(*root);
        ASSERT_TRUE(loaded);
        // The size alone is checked, because the letter depends on the round that was saved last.
        // A cut-off file would fail here or already while being read.
        EXPECT_EQ(loaded->dict().value(QStringLiteral("blob")).toByteArray().size(), 256 * 1024);
    }
}

TEST_F(MivContextArchiveTest, AFullDiskKeepsThePreviousSettings)
{
    QTemporaryDir folder;
    const QString mount = folder.filePath(QStringLiteral("volume"));
    ASSERT_TRUE(QDir().mkpath(mount));
    // Declared after folder and so destroyed before it: the mount has to be gone before the folder
    // can be deleted.
    mivtest::ScopedTmpfs tmpfsMount(mount);
    if (!tmpfsMount.mounted())
        GTEST_SKIP() << tmpfsMount.whyNot();

    const QString path = mount + QStringLiteral("/mivo-data-demo.plist");
    auto context = MivContext::create();
    context->setTabConstantSize(111);
    // This save has to succeed, as it is the file that the failed one must leave alone.
    ASSERT_TRUE(plat::ObjectArchive::writeFile(path, context->encodeWithCoder(), nullptr));
    context->setTabConstantSize(222);
    // The block has to be too big for the space left on the volume, so that the next save runs out
    // of room. A larger volume would need a larger block.
    context->setDictObject(QByteArray(900 * 1024, 'x'), QStringLiteral("blob"));
    plat::Error error;
    EXPECT_FALSE(plat::ObjectArchive::writeFile(path, context->encodeWithCoder(), &error));
    const auto root = plat::ObjectArchive::readFile(path, &error);
    ASSERT_TRUE(root) << error.description().toStdString();
    // 111 comes from the first save. 222 or a read error would mean that the failed save had
    // touched the existing file.
    EXPECT_EQ(MivContext::initWithCoder(*root)->tabConstantSize(), 111);
}

} // namespace
