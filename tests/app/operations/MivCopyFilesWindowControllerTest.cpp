#include "app/operations/MivCopyFilesWindowController.h"
#include "FileData/IMivRemoteFile.h"
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/MivLibArchivePlugin.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "app/plugins/MivPluginSource.h"
#include "app/settings/IMivPluginSource.h"
#include "app/settings/MivContext.h"
#include "app/window/MivWindowControlKeys.h"
#include "app/window/WindowOperationsFixture.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/ArchivePluginDouble.h"
#include "support/MemoryFileData.h"
#include "support/OnWorker.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using Ctl = MivOperationsController;
using Dialog = MivCopyFilesWindowController;

class RecordingRefresh : public IMivFileOperationRefreshDelegate
{
public:
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};

    void notifyStart(QObject*) override { ++starts; }
    void notifyStop(QObject*) override { ++stops; }
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>&) override {}
    void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>&) override {}
};

// An archive format that packs; it records where it was asked to make the
// archive and makes none, so a pack ends there.
class PackingPlugin : public mivtest::ArchivePluginDouble
{
public:
    PackingPlugin(QString name, QString extension)
        : m_name(std::move(name))
        , m_extension(std::move(extension))
    {
    }
    bool compressAllowed() const override { return true; }
    QString archiveName() const override { return m_name; }
    QString defaultExtension() const override { return m_extension; }
    MivFileDataPtr makeInstanceForParent(const MivFileDataPtr& parent, const QString& withName) override
    {
        madeIn = parent;
        madeName = withName;
        return nullptr;
    }

    MivFileDataPtr madeIn;
    QString madeName;

private:
    QString m_name;
    QString m_extension;
};

// The settings' plug-in list, as the plug-ins' code hands it out.
class PluginList : public IMivPluginSource
{
public:
    QList<std::shared_ptr<IMivPlugin>> plugins;

    QList<std::shared_ptr<IMivPlugin>> makePlugins(bool, bool) const override { return plugins; }
    QList<Archive> archivePlugins(const QList<std::shared_ptr<IMivPlugin>>& list) const override
    {
        QList<Archive> archives;
        for (const auto& plugin : list)
            if (const auto archive = std::dynamic_pointer_cast<IMivArchivePlugin>(plugin))
                archives.append({archive, archive->extensions()});
        return archives;
    }
    QStringList svnClients() const override { return {}; }
};

// A folder of a server: the operation is not purely local.
class RemoteFolder : public mivtest::MemoryFileData, public IMivRemoteFile
{
};

class CopyDialogTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivContext::resetForTesting();
        MivFileDataManager::registerHooks();
        MivContext::setPluginSource(&m_plugins);
        m_previousNotifier = Ctl::setNotifier([](const QString&) {});
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { errors.push_back(error); });
        makeFolder(path(QStringLiteral("src")));
        makeFolder(path(QStringLiteral("dst")));
        m_owner.resize(600, 400);
        m_owner.show();
    }
    void TearDown() override
    {
        // Every answer ends the operation: started and run, or cancelled.
        EXPECT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
        Dialog::setFolderChooser({});
        MivErrorPresenter::setPresentationHandler(nullptr);
        Ctl::setNotifier(m_previousNotifier);
        // Back to the program's plug-ins, as the test main installs them.
        MivPluginSource::registerWithSettings();
        MivContext::resetForTesting();
        LocalFolderTest::TearDown();
    }

    MivFileDataPtr file(const QString& relative, const QByteArray& bytes)
    {
        write(path(relative), bytes);
        return item(path(relative));
    }
    static QByteArray read(const QString& at)
    {
        QFile f(at);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Asks the controller, as a command of the window would; the dialog it
    // shows on the owner window.
    QPointer<Dialog> open(qint32 kind, const QList<MivFileDataPtr>& sources, MivFileDataPtr dest = nullptr,
                          MivFileDataPtr sourceCtx = nullptr)
    {
        if (!dest)
            dest = item(path(QStringLiteral("dst")));
        if (!sourceCtx)
            sourceCtx = item(path(QStringLiteral("src")));
        const QList<Dialog*> before = m_owner.findChildren<Dialog*>();
        Ctl::instance().executeOperation(kind, &m_owner, sources, sourceCtx, dest, QString(), refresh, nullptr, true,
                                         nullptr, nullptr);
        for (Dialog* dialog : m_owner.findChildren<Dialog*>())
            if (!before.contains(dialog))
                return dialog;
        return nullptr;
    }
    // Runs what is queued on the GUI thread now.
    static bool turnLoop()
    {
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        return mivtest::waitUntil([&] { return turned; });
    }
    // The dialog ended its sheet and went. A button pressed by the test
    // itself ends the sheet outside any event loop, and Qt delivers a
    // deleteLater() made there only on request.
    static bool gone(const QPointer<Dialog>& dialog)
    {
        return mivtest::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        });
    }
    bool runsToItsEnd(int stopsBefore)
    {
        return mivtest::waitUntil([&] { return refresh->stops.load() > stopsBefore; });
    }

    PluginList m_plugins;
    QWidget m_owner;
    std::shared_ptr<RecordingRefresh> refresh = std::make_shared<RecordingRefresh>();
    std::vector<plat::Error> errors;
    Ctl::Notifier m_previousNotifier;
};

// The proposed name, and what typing replaces: the part before the last
// "."; a name whose only "." leads it puts the caret at its start; a folder,
// a name without ".", is taken whole. Several sources or an unpack propose
// nothing and the field cannot be used.
TEST_F(CopyDialogTest, TheProposedNameAndItsSelection)
{
    makeFolder(path(QStringLiteral("src/photos.2024")));
    struct Case
    {
        const char* name;
        qint32 kind;
        QStringList sources;
        QString text;
        bool enabled;
        QString selected;
    };
    const Case cases[] = {
        {"file", Ctl::Copy, {"report.txt"}, "report.txt", true, "report"},
        {"two extensions", Ctl::Move, {"archive.tar.gz"}, "archive.tar.gz", true, "archive.tar"},
        {"leading dot", Ctl::Copy, {".profile"}, ".profile", true, ""},
        {"no extension", Ctl::Copy, {"README"}, "README", true, "README"},
        {"folder", Ctl::Copy, {"photos.2024"}, "photos.2024", true, "photos.2024"},
        {"several sources", Ctl::Copy, {"report.txt", "README"}, "", false, ""},
        {"unpack", Ctl::Decompress, {"archive.tar.gz"}, "", false, ""},
    };
    for (const char* name : {"report.txt", "archive.tar.gz", ".profile", "README"})
        write(path(QStringLiteral("src/") + QLatin1String(name)), "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<MivFileDataPtr> sources;
        for (const QString& name : c.sources)
            sources << item(path(QStringLiteral("src/") + name));
        const QPointer<Dialog> dialog = open(c.kind, sources);
        ASSERT_TRUE(dialog);
        QLineEdit* field = dialog->cpDestNameTextField();
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(field->isEnabled(), c.enabled);
        EXPECT_EQ(field->selectedText(), c.selected);
        if (!c.selected.isEmpty()) {
            EXPECT_EQ(field->selectionStart(), 0);
        }
        // The caret ends the selection: at the start when nothing is selected.
        EXPECT_EQ(field->cursorPosition(), c.selected.size());
        EXPECT_EQ(dialog->cpPanelPathLabel()->text(), dialog->currentOper()->sourceInfo());
        EXPECT_EQ(dialog->cpPanelPath()->text(), path(QStringLiteral("dst")));
        EXPECT_EQ(dialog->window()->windowModality(), Qt::WindowModal);
        dialog->endCancelCpPanel();
        ASSERT_TRUE(gone(dialog));
    }
}

// Several sources with OK: no name is set, each arrives under its own.
TEST_F(CopyDialogTest, SeveralSourcesKeepTheirNames)
{
    const auto a = file(QStringLiteral("src/a.txt"), "alpha");
    const auto b = file(QStringLiteral("src/b.txt"), "beta");
    const int stops = refresh->stops.load();
    const QPointer<Dialog> dialog = open(Ctl::Copy, {a, b});
    ASSERT_TRUE(dialog);
    const auto record = dialog->currentOper();
    dialog->okButton()->click();
    ASSERT_TRUE(gone(dialog));
    EXPECT_TRUE(record->destName().isEmpty());
    ASSERT_TRUE(runsToItsEnd(stops));
    EXPECT_EQ(read(path(QStringLiteral("dst/a.txt"))), QByteArray("alpha"));
    EXPECT_EQ(read(path(QStringLiteral("dst/b.txt"))), QByteArray("beta"));
    EXPECT_TRUE(errors.empty());
}

// A pack shows only the archive formats that can pack, in the settings'
// order, with the stored one selected; the name gets its extension, and
// another format replaces the name, edits and all. OK hands the format and
// the name to the pack.
TEST_F(CopyDialogTest, APackNamesTheArchiveByTheChosenFormat)
{
    const auto zip = std::make_shared<PackingPlugin>(QStringLiteral("ZIP"), QStringLiteral("zip"));
    const auto tar = std::make_shared<PackingPlugin>(QStringLiteral("TAR"), QStringLiteral("tgz"));
    m_plugins.plugins = {zip, std::make_shared<mivtest::ArchivePluginDouble>(), tar};
    MivContext::context()->setCompressorOption(QStringLiteral("TAR"));
    MivContext::context()->setOverwriteOption(Ctl::Skip);
    makeFolder(path(QStringLiteral("src/docs")));

    const QPointer<Dialog> dialog = open(Ctl::Compress, {item(path(QStringLiteral("src/docs")))});
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->overwriteView()->isHidden());
    EXPECT_FALSE(dialog->compressView()->isHidden());
    QComboBox* formats = dialog->compressorOption();
    ASSERT_EQ(formats->count(), 2);
    EXPECT_EQ(formats->itemText(0), QStringLiteral("ZIP"));
    EXPECT_EQ(formats->itemText(1), QStringLiteral("TAR"));
    EXPECT_EQ(dialog->selectedCompressor(), tar);
    EXPECT_EQ(dialog->cpDestNameTextField()->text(), QStringLiteral("docs.tgz"));
    // Packing is never a purely local copy: permissions are asked.
    EXPECT_FALSE(dialog->cpyPermissionsOption()->isHidden());

    dialog->cpDestNameTextField()->setText(QStringLiteral("edited.tgz"));
    formats->setCurrentIndex(0);
    dialog->compressorSelected();
    EXPECT_EQ(dialog->cpDestNameTextField()->text(), QStringLiteral("docs.zip"));

    dialog->okButton()->click();
    ASSERT_TRUE(gone(dialog));
    EXPECT_EQ(zip->madeName, QStringLiteral("docs.zip"));
    ASSERT_TRUE(zip->madeIn);
    EXPECT_EQ(zip->madeIn->pathKey(), path(QStringLiteral("dst")));
    EXPECT_TRUE(tar->madeName.isNull());
    // The format is stored; the overwrite choice, hidden, is not.
    EXPECT_EQ(MivContext::context()->compressorOption(), QStringLiteral("ZIP"));
    EXPECT_EQ(MivContext::context()->overwriteOption(), Ctl::Skip);
    // This double makes no archive: the pack ends with the program's error.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !errors.empty(); }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().code(), -34);
}

// Packing several items as GZIP or BZIP2 makes a tar stream, and the name
// says so: src.tar.gz, src.tar.bz2. The packed archive opens with the tar's
// entries listed.
TEST_F(CopyDialogTest, GzipAndBzip2PacksAreNamedAsTarStreams)
{
    QList<std::shared_ptr<MivLibArchivePlugin>> formats;
    for (const auto& each : MivLibArchivePlugin::allSupported()) {
        if (each->format() == MivLibArchiveFormat::kGzip || each->format() == MivLibArchiveFormat::kBzip2) {
            formats.append(each);
            m_plugins.plugins.append(each);
        }
    }
    ASSERT_EQ(formats.size(), 2);
    const auto a = file(QStringLiteral("src/a.txt"), "alpha");
    const auto b = file(QStringLiteral("src/b.txt"), "beta");
    for (int index = 0; index < 2; ++index) {
        const QString name = index == 0 ? QStringLiteral("src.tar.gz") : QStringLiteral("src.tar.bz2");
        SCOPED_TRACE(name.toStdString());
        const int stops = refresh->stops.load();
        const QPointer<Dialog> dialog = open(Ctl::Compress, {a, b});
        ASSERT_TRUE(dialog);
        dialog->compressorOption()->setCurrentIndex(index);
        dialog->compressorSelected();
        EXPECT_EQ(dialog->cpDestNameTextField()->text(), name);
        dialog->okButton()->click();
        ASSERT_TRUE(gone(dialog));
        ASSERT_TRUE(runsToItsEnd(stops));
        const QString packed = path(QStringLiteral("dst/") + name);
        ASSERT_TRUE(QFileInfo::exists(packed));
        const MivFileDataPtr root =
            mivtest::onWorker([&] { return formats[index]->goInside(item(packed)); });
        ASSERT_TRUE(root);
        QStringList names;
        for (const MivFileDataPtr& entry : root->listElements(true, nullptr, nullptr))
            names << entry->name();
        names.sort();
        EXPECT_EQ(names, (QStringList{"a.txt", "b.txt"}));
        root->close();
    }
    EXPECT_TRUE(errors.empty());
}

// A folder packed as AR is refused with an error naming it when the pack
// starts: ar holds files only and would flatten it. No archive is made.
TEST_F(CopyDialogTest, AFolderPackedAsArIsRefused)
{
    for (const auto& each : MivLibArchivePlugin::allSupported()) {
        if (each->format() == MivLibArchiveFormat::kAr)
            m_plugins.plugins.append(each);
    }
    makeFolder(path(QStringLiteral("src/docs/x")));
    makeFolder(path(QStringLiteral("src/docs/y")));
    write(path(QStringLiteral("src/docs/x/a.txt")), "x");
    write(path(QStringLiteral("src/docs/y/a.txt")), "y");
    const QPointer<Dialog> dialog = open(Ctl::Compress, {item(path(QStringLiteral("src/docs")))});
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->cpDestNameTextField()->text(), QStringLiteral("docs.ar"));
    dialog->okButton()->click();
    ASSERT_TRUE(gone(dialog));
    ASSERT_TRUE(mivtest::waitUntil([&] { return !errors.empty(); }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front().localizedDescription().contains(QLatin1String("\"docs\" is a folder")))
        << errors.front().localizedDescription().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst/docs.ar"))));
}

// Without an archive format that packs, the menu is empty and the name has
// no extension.
TEST_F(CopyDialogTest, APackWithoutFormatsHasAnEmptyMenu)
{
    m_plugins.plugins = {std::make_shared<mivtest::ArchivePluginDouble>()};
    const auto a = file(QStringLiteral("src/a.txt"), "a");
    const QPointer<Dialog> dialog = open(Ctl::Compress, {a});
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->compressorOption()->count(), 0);
    EXPECT_EQ(dialog->selectedCompressor(), nullptr);
    EXPECT_EQ(dialog->cpDestNameTextField()->text(), QStringLiteral("a.txt"));
    dialog->endCancelCpPanel();
    ASSERT_TRUE(gone(dialog));
}

// The folder chooser serves local destinations only; a chosen folder
// becomes the destination and the copy goes there. Choosing nothing changes
// nothing.
TEST_F(CopyDialogTest, TheChooserIsForLocalDestinationsAndMovesTheCopy)
{
    const auto source = file(QStringLiteral("src/a.txt"), "alpha");
    {
        auto remote = mivtest::MemoryFileData::create(QStringLiteral("server"));
        const QPointer<Dialog> dialog = open(Ctl::Copy, {source}, remote);
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(dialog->pathSelector()->isEnabled());
        EXPECT_EQ(dialog->cpPanelPath()->text(), remote->displayInfo());
        dialog->endCancelCpPanel();
        ASSERT_TRUE(gone(dialog));
    }

    makeFolder(path(QStringLiteral("other")));
    QList<QUrl> asked;
    QUrl answer;
    Dialog::setFolderChooser([&](QWidget*, const QUrl& start) {
        asked << start;
        return answer;
    });
    const int stops = refresh->stops.load();
    const QPointer<Dialog> dialog = open(Ctl::Copy, {source});
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->pathSelector()->isEnabled());
    dialog->pathSelector()->click();
    EXPECT_EQ(dialog->cpPanelPath()->text(), path(QStringLiteral("dst")));
    answer = url(path(QStringLiteral("other")));
    dialog->pathSelector()->click();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(plat::PathString::strippingTrailingSlashes(plat::Path::fromFileUrl(asked[0])), path(QStringLiteral("dst")));
    EXPECT_EQ(dialog->cpPanelPath()->text(), path(QStringLiteral("other")));
    EXPECT_EQ(dialog->cpDestNameTextField()->text(), QStringLiteral("a.txt"));
    dialog->okButton()->click();
    ASSERT_TRUE(gone(dialog));
    ASSERT_TRUE(runsToItsEnd(stops));
    EXPECT_EQ(read(path(QStringLiteral("other/a.txt"))), QByteArray("alpha"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst/a.txt"))));
}

// A purely local copy always copies permissions, so its box is hidden and
// its stored default stays as it is; from a server the box decides.
TEST_F(CopyDialogTest, ThePermissionsBoxIsHiddenForAPurelyLocalCopy)
{
    const auto source = file(QStringLiteral("src/a.txt"), "alpha");
    for (const bool remoteSource : {false, true}) {
        SCOPED_TRACE(remoteSource);
        MivContext::context()->setDoCopyPermissions(false);
        MivFileDataPtr sourceCtx = remoteSource ? MivFileDataPtr(std::make_shared<RemoteFolder>()) : nullptr;
        const QPointer<Dialog> dialog = open(Ctl::Copy, {source}, nullptr, sourceCtx);
        ASSERT_TRUE(dialog);
        const auto record = dialog->currentOper();
        EXPECT_EQ(dialog->cpyPermissionsOption()->isHidden(), !remoteSource);
        EXPECT_FALSE(dialog->cpyPermissionsOption()->isChecked());
        if (remoteSource) {
            dialog->cpyPermissionsOption()->setChecked(true);
            dialog->endCancelCpPanel();
            ASSERT_TRUE(gone(dialog));
            EXPECT_TRUE(MivContext::context()->doCopyPermissions());
            continue;
        }
        const int stops = refresh->stops.load();
        dialog->okButton()->click();
        ASSERT_TRUE(gone(dialog));
        EXPECT_TRUE(record->copyFilePermissions());
        EXPECT_FALSE(MivContext::context()->doCopyPermissions());
        ASSERT_TRUE(runsToItsEnd(stops));
    }
}

// Cancel (the button or Escape) still stores the choices, cancels the
// operation and never starts it.
TEST_F(CopyDialogTest, CancelStoresTheChoicesAndCancelsWithoutStarting)
{
    const auto source = file(QStringLiteral("src/a.txt"), "alpha");
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        MivContext::context()->setOverwriteOption(Ctl::Ask);
        MivContext::context()->setDoMergeFolders(false);
        mivtest::PresetAlertResponder user;
        if (escape)
            user.reject();
        else
            user.pressButtonTitled(QStringLiteral("Cancel"));
        const QPointer<Dialog> dialog = open(Ctl::Copy, {source});
        ASSERT_TRUE(dialog);
        const auto record = dialog->currentOper();
        EXPECT_EQ(dialog->selectedOverwriteOption(), Ctl::Ask);
        EXPECT_FALSE(dialog->mergeOption()->isChecked());
        QComboBox* options = dialog->cpPanelOverwriteOption();
        options->setCurrentIndex(options->findData(Ctl::Rename));
        dialog->mergeOption()->setChecked(true);
        // The user's answer comes on the next turn.
        ASSERT_TRUE(gone(dialog));
        EXPECT_EQ(user.unused(), 0);
        EXPECT_EQ(MivContext::context()->overwriteOption(), Ctl::Rename);
        EXPECT_TRUE(MivContext::context()->doMergeFolders());
        EXPECT_TRUE(record->finished());
        EXPECT_FALSE(record->started());
        EXPECT_EQ(refresh->starts.load(), 0);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst/a.txt"))));
    }
}

// OK refuses "." and ".." with the program's error and stays open for a
// correction; Background takes the name, made a valid one.
TEST_F(CopyDialogTest, OkRefusesDotNamesWhileBackgroundTakesThem)
{
    const auto source = file(QStringLiteral("src/a.txt"), "alpha");
    mivtest::PresetAlertResponder user;
    user.pressButtonTitled(QStringLiteral("OK"), QStringLiteral("."));
    const QPointer<Dialog> dialog = open(Ctl::Copy, {source});
    ASSERT_TRUE(dialog);
    const auto record = dialog->currentOper();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !errors.empty(); }));
    for (const QString& name : {QStringLiteral("."), QStringLiteral("..")}) {
        SCOPED_TRACE(name.toStdString());
        if (name != QLatin1String(".")) {
            // Return in the name field confirms as OK does.
            dialog->cpDestNameTextField()->setText(name);
            dialog->window()->accept();
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors.front().code(), Dialog::kInvalidNameErrorCode);
        EXPECT_EQ(errors.front().domain(), QString::fromLatin1(MivFileOperationErrorDomain));
        EXPECT_EQ(errors.front().localizedDescription(),
                  QStringLiteral("Entered file name ('%1') is invalid. Please verify and correct it.").arg(name));
        errors.clear();
        // Nothing ended: the sheet waits for a correction.
        ASSERT_TRUE(turnLoop());
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->window()->isVisible());
        EXPECT_FALSE(record->started());
    }

    const int stops = refresh->stops.load();
    dialog->backgroundButton()->click();
    ASSERT_TRUE(gone(dialog));
    EXPECT_TRUE(record->inBackground());
    ASSERT_TRUE(runsToItsEnd(stops));
    EXPECT_EQ(read(path(QStringLiteral("dst/__"))), QByteArray("alpha"));
}

// OK runs the operation with its progress view and the choices made: the
// new name, replacing what is there, merging folders.
TEST_F(CopyDialogTest, OkStartsTheOperationWithTheChoices)
{
    const auto source = file(QStringLiteral("src/a.txt"), "new");
    write(path(QStringLiteral("dst/b.txt")), "old");
    const int stops = refresh->stops.load();
    const QPointer<Dialog> dialog = open(Ctl::Move, {source});
    ASSERT_TRUE(dialog);
    const auto record = dialog->currentOper();
    dialog->cpDestNameTextField()->setText(QStringLiteral("b.txt"));
    dialog->cpPanelOverwriteOption()->setCurrentIndex(dialog->cpPanelOverwriteOption()->findData(Ctl::Overwrite));
    dialog->mergeOption()->setChecked(true);
    dialog->okButton()->click();
    ASSERT_TRUE(gone(dialog));
    EXPECT_TRUE(record->showProgress());
    EXPECT_FALSE(record->inBackground());
    EXPECT_TRUE(record->mergeFolders());
    EXPECT_EQ(record->option(), Ctl::Overwrite);
    EXPECT_EQ(MivContext::context()->overwriteOption(), Ctl::Overwrite);
    EXPECT_TRUE(MivContext::context()->doMergeFolders());
    ASSERT_TRUE(runsToItsEnd(stops));
    EXPECT_EQ(read(path(QStringLiteral("dst/b.txt"))), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("src/a.txt"))));
    EXPECT_TRUE(errors.empty());
}

// A dialog whose window goes before it was answered cancels its operation,
// which would otherwise stay registered, unstarted, for good.
TEST_F(CopyDialogTest, ADialogWhoseWindowGoesCancelsItsOperation)
{
    const auto source = file(QStringLiteral("src/a.txt"), "alpha");
    auto* window = new QWidget;
    window->show();
    Ctl::instance().executeOperation(Ctl::Copy, window, {source}, item(path(QStringLiteral("src"))),
                                     item(path(QStringLiteral("dst"))), QString(), refresh, nullptr, true, nullptr,
                                     nullptr);
    const QPointer<Dialog> dialog = window->findChild<Dialog*>();
    ASSERT_TRUE(dialog);
    const auto record = dialog->currentOper();
    delete window;
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(record->finished());
    EXPECT_FALSE(record->started());
}

// Cancel detaches the operation from its panels; the dragging panel of a
// drop, whose watching stopped for the operation, watches again.
class CopyDialogPanelTest : public mivtest::WindowOperationsFixture
{
protected:
    bool watching(MivFilesViewController* panel) const
    {
        return MivFileManager::sharedInstance().isWatching(panel->watcherDelegate().get());
    }
};

TEST_F(CopyDialogPanelTest, CancelAfterADropLeavesTheDraggingPanelWatching)
{
    MivOperationsController::setRecorder({});
    ASSERT_TRUE(watching(left()));
    const MivFileDataPtr f = row(left(), QStringLiteral("f.txt"));
    for (const quint64 operation : {quint64(1), quint64(16)}) {
        SCOPED_TRACE(operation);
        QVariantMap info{{QStringLiteral("operation"), operation},
                         {QStringLiteral("source"), QVariant::fromValue(QList<MivFileDataPtr>{f})},
                         {QStringLiteral("draggingSource"), QVariant::fromValue<QObject*>(left())}};
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableDropCompleteNotification),
                                                 dynamic_cast<const void*>(right()), info);
        const QPointer<Dialog> dialog = controller->window()->findChild<Dialog*>();
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(watching(left()));
        dialog->cancelButton()->click();
        ASSERT_TRUE(mivtest::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        }));
        EXPECT_TRUE(mivtest::waitUntil([&] { return watching(left()); }));
        EXPECT_TRUE(MivOperationsController::instance().registeredOperations().isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("A/f.txt"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("B/f.txt"))));
}

} // namespace
