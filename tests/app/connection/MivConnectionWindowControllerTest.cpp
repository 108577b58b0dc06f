#include "app/connection/ConnectionTestSupport.h"

#include "FileData/IMivContextMenuProvider.h"
#include "FileData/MivConnectionDescriptor.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileDataTypes.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivNetworkNotifications.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "FileData/keyring/Keyring.h"
#include "app/connection/IMivConnectionDelegate.h"
#include "app/connection/MivConnectionTabViewItem.h"
#include "app/connection/MivConnectionWindowController.h"
#include "app/connection/MivFtpViewController.h"
#include "app/dialogs/MivDialogWindow.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivEncodingWindowController.h"
#include "app/settings/MivContext.h"
#include "platform/NotificationBus.h"
#include "platform/TextEncoding.h"
#include "support/FtpTestServer.h"
#include "support/SilentServer.h"
#include "support/TestEnvironment.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using connectiontest::control;
using Dialog = MivConnectionWindowController;

MivFtpViewController* ftpPane(Dialog& dialog)
{
    for (const auto& item : dialog.tabItems()) {
        if (auto* pane = dynamic_cast<MivFtpViewController*>(item->delegate()))
            return pane;
    }
    return nullptr;
}

void selectTab(Dialog& dialog, const QString& label)
{
    for (int i = 0; i < dialog.tabView()->count(); ++i) {
        if (dialog.tabView()->tabText(i) == label)
            dialog.tabView()->setCurrentIndex(i);
    }
}

// Records the announcements of connected places.
struct Announcements
{
    Announcements()
        : token(plat::NotificationBus::defaultBus().observe(
            QString::fromLatin1(ksRemoteFileAddedNotification), nullptr, [this](const plat::Notification& n) {
                places.push_back(n.userInfo.value(QStringLiteral("item")).value<MivFileDataPtr>());
            }))
    {
    }
    std::vector<MivFileDataPtr> places;
    plat::NotificationToken token;
};

class ConnectionDialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder =
            std::make_unique<QTemporaryDir>(mivtest::TestEnvironment::root() + QStringLiteral("/connection-XXXXXX"));
        mivtest::FtpTestServer::Options options;
        options.password = QStringLiteral("dialog-Secret");
        s_server =
            mivtest::FtpTestServer::startPyftpdlib(s_folder->path() + QStringLiteral("/server"), options, &s_why);
        if (s_server)
            QDir(s_server->root()).mkpath(QStringLiteral("pub/docs"));
    }
    static void TearDownTestSuite()
    {
        s_server.reset();
        s_folder.reset();
    }
    void SetUp() override
    {
        MivContext::resetForTesting();
        MivFileDataManager::registerHooks();
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { presented.push_back(error); });
        owner.resize(800, 600);
        owner.show();
    }
    void TearDown() override
    {
        dialog.reset();
        // Edit dialogs let go of themselves with deleteLater().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MivErrorPresenter::setPresentationHandler(nullptr);
        MivContext::setModifyServiceDataDialog({});
        MivContext::resetForTesting();
    }

    // A new connection dialog shown as a sheet on the owner.
    Dialog& showSheet()
    {
        dialog = std::make_unique<Dialog>();
        dialog->showConnectionSheetForWindow(&owner);
        for (const auto& item : dialog->tabItems())
            EXPECT_TRUE(connectiontest::settled(*static_cast<MivConnectionViewController*>(item->delegate())));
        return *dialog;
    }
    bool sheetShown() const { return dialog && dialog->window()->isVisible(); }
    // The FTP tab selected and filled in for the suite's server's /pub.
    static MivFtpViewController* fillFtpTabForTheServer(Dialog& sheet)
    {
        selectTab(sheet, QStringLiteral("FTP/FTPS"));
        MivFtpViewController* pane = ftpPane(sheet);
        pane->hostField()->setText(QStringLiteral("127.0.0.1"));
        pane->setPortValue(s_server->port());
        pane->userField()->setText(QStringLiteral("tester"));
        pane->passwordField()->setText(QStringLiteral("dialog-Secret"));
        pane->pathField()->setText(QStringLiteral("/pub"));
        return pane;
    }
    QVariantMap dict() const { return MivContext::context()->dict(); }

    static std::unique_ptr<QTemporaryDir> s_folder;
    static std::unique_ptr<mivtest::FtpTestServer> s_server;
    static QString s_why;

    QWidget owner;
    std::unique_ptr<Dialog> dialog;
    std::vector<plat::Error> presented;
};

std::unique_ptr<QTemporaryDir> ConnectionDialogTest::s_folder;
std::unique_ptr<mivtest::FtpTestServer> ConnectionDialogTest::s_server;
QString ConnectionDialogTest::s_why;

// --- The tabs -----------------------------------------------------------------

// A new connection shows every tab, in order, with Connect and the box and
// without OK; the first tab is selected whatever was saved.
TEST_F(ConnectionDialogTest, ANewConnectionShowsEveryTab)
{
    MivContext::context()->setDictObject(3, QStringLiteral("cons_tab"));
    Dialog& sheet = showSheet();
    ASSERT_EQ(sheet.tabView()->count(), 5);
    QStringList labels;
    for (int i = 0; i < sheet.tabView()->count(); ++i)
        labels << sheet.tabView()->tabText(i);
    EXPECT_EQ(labels, (QStringList{"SFTP/SSH", "FTP/FTPS", "Samba", "AFP", "WebDAV"}));
    EXPECT_EQ(sheet.tabView()->currentIndex(), 0);
    EXPECT_FALSE(sheet.connectButton()->isHidden());
    EXPECT_FALSE(sheet.rememberPasswordButton()->isHidden());
    EXPECT_FALSE(sheet.rememberPasswordButton()->isChecked());
    EXPECT_TRUE(sheet.okButton()->isHidden());
    EXPECT_EQ(sheet.window()->windowModality(), Qt::WindowModal);
    sheet.doCancel();
    EXPECT_TRUE(mivtest::waitUntil([&] { return !sheetShown(); }));
}

// Editing shows only the tab of the place's scheme, filled in, with OK and
// without Connect or the box; OK with the name emptied keeps the place's
// own name. A scheme no tab serves leaves the tabs empty and OK answers
// nothing.
TEST_F(ConnectionDialogTest, EditingShowsOnlyThePlacesTab)
{
    auto record =
        MivServiceData::serviceDataForURL(QUrl(QStringLiteral("ftps://me@ftp.test:990/pub")), QStringLiteral(""));
    record->setDisplayName(QStringLiteral("Work"));
    dialog = std::make_unique<Dialog>(record);
    dialog->window();
    ASSERT_EQ(dialog->tabView()->count(), 1);
    EXPECT_EQ(dialog->tabView()->tabText(0), QStringLiteral("FTP/FTPS"));
    EXPECT_TRUE(dialog->connectButton()->isHidden());
    EXPECT_TRUE(dialog->rememberPasswordButton()->isHidden());
    EXPECT_FALSE(dialog->okButton()->isHidden());
    EXPECT_EQ(dialog->name()->text(), QStringLiteral("Work"));
    MivFtpViewController* pane = ftpPane(*dialog);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->secureConnection()->isChecked());
    EXPECT_EQ(pane->hostField()->text(), QStringLiteral("ftp.test"));
    ASSERT_TRUE(connectiontest::settled(*pane));

    pane->pathField()->setText(QStringLiteral("/incoming"));
    dialog->name()->clear();
    dialog->doOK();
    ASSERT_NE(dialog->serviceData(), nullptr);
    EXPECT_EQ(dialog->serviceData()->displayName(), QStringLiteral("Work"));
    EXPECT_EQ(dialog->serviceData()->toURL().toString(), QStringLiteral("ftps://me@ftp.test:990/incoming"));

    for (const char* url :
         {"ssh://h.test/", "smb://h.test/s", "afp://h.test/v", "http://h.test/", "https://h.test/", "ftp://h.test/"}) {
        Dialog each(MivServiceData::serviceDataForURL(QUrl(QString::fromLatin1(url)), QStringLiteral("")));
        each.window();
        EXPECT_EQ(each.tabView()->count(), 1) << url;
    }

    auto unknown = MivServiceData::serviceDataForURL(QUrl(QStringLiteral("ftp://nfs.test/export")), QStringLiteral(""));
    MivNetService service = unknown->service();
    service.type = QStringLiteral("_nfs._tcp.");
    unknown->setService(service);
    Dialog empty(unknown);
    empty.window();
    EXPECT_EQ(empty.tabView()->count(), 0);
    empty.doOK();
    EXPECT_EQ(empty.serviceData(), nullptr);
}

// --- The encoding chooser ----------------------------------------------------------

// The FTP tab's "Other ..." opens the encoding chooser as a sheet on the
// dialog, at the pop-up's encoding; its choice becomes the pop-up's (without
// "(Undefined)"), goes into the record and is saved with the sheet. Cancel
// changes nothing, and another FTP pane's pop-up does not answer.
TEST_F(ConnectionDialogTest, OtherOpensTheEncodingChooserOnTheDialog)
{
    Dialog& sheet = showSheet();
    selectTab(sheet, QStringLiteral("FTP/FTPS"));
    MivFtpViewController* pane = ftpPane(sheet);
    ASSERT_NE(pane, nullptr);
    MivEncodingComboCell* popUp = pane->encodingButton();
    MivEncodingWindowController* chooser = pane->encodingChooser();
    MivFtpViewController other;
    const auto chooserShown = [](MivEncodingWindowController* each) {
        return each->isWindowLoaded() && each->window()->isVisible();
    };
    const auto selectedRow = [chooser] {
        const QModelIndexList rows = chooser->table()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    };
    const auto rowOf = [chooser](quint64 encoding) {
        return MivEncodingWindowController::searchIndexForEncoding(encoding, chooser->encodings());
    };
    ASSERT_EQ(popUp->selectedEncoding(), quint64(plat::TextEncoding::ISOLatin1));

    // "Other ..." is the last item: End reaches it as a user's keys do.
    QTest::keyClick(popUp, Qt::Key_End);
    ASSERT_TRUE(chooserShown(chooser));
    EXPECT_FALSE(chooserShown(other.encodingChooser()));
    EXPECT_EQ(chooser->window()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(chooser->window()->windowHandle()->transientParent(), sheet.window()->windowHandle());
    EXPECT_EQ(popUp->selectedEncoding(), quint64(plat::TextEncoding::ISOLatin1)) << "Other ... is no choice";
    EXPECT_EQ(selectedRow(), rowOf(plat::TextEncoding::ISOLatin1));

    chooser->table()->selectRow(rowOf(plat::TextEncoding::ShiftJIS));
    chooser->selectButton()->click();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !chooserShown(chooser); }));
    EXPECT_EQ(popUp->selectedEncoding(), quint64(plat::TextEncoding::ShiftJIS));
    EXPECT_EQ(popUp->findData(QVariant::fromValue(MivEncodingComboCell::kUndefinedEncoding)), -1);
    EXPECT_TRUE(sheetShown()) << "the chooser ends only itself";

    // Again: it starts at the new encoding; Cancel keeps it.
    QTest::keyClick(popUp, Qt::Key_End);
    ASSERT_TRUE(chooserShown(chooser));
    EXPECT_EQ(selectedRow(), rowOf(plat::TextEncoding::ShiftJIS));
    chooser->table()->selectRow(rowOf(plat::TextEncoding::MacOSRoman));
    chooser->doCancel();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !chooserShown(chooser); }));
    EXPECT_EQ(popUp->selectedEncoding(), quint64(plat::TextEncoding::ShiftJIS));

    pane->hostField()->setText(QStringLiteral("ftp.test"));
    const auto record = pane->serviceData();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->descriptor(), nullptr);
    EXPECT_EQ(record->descriptor()->value(QStringLiteral("encoding")).value<quint64>(),
              quint64(plat::TextEncoding::ShiftJIS));
    sheet.doCancel();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !sheetShown(); }));
    EXPECT_EQ(dict().value(QStringLiteral("ftp_encoding")).toLongLong(), qint64(plat::TextEncoding::ShiftJIS));
}

// --- The sheet ------------------------------------------------------------------

// A server that makes no URL is told and the sheet stays; Cancel then ends
// it and still saves every pane, the box and the tab; the next sheet opens
// with the saved values.
TEST_F(ConnectionDialogTest, TheSheetSavesOnCancelAndTheNextOneReloads)
{
    Dialog& sheet = showSheet();
    // Only the questions the sheet asks: the sheets themselves need no answer.
    auto alerts = std::make_optional<mivtest::PresetAlertResponder>();
    selectTab(sheet, QStringLiteral("FTP/FTPS"));
    MivFtpViewController* pane = ftpPane(sheet);
    pane->hostField()->setText(QStringLiteral("bad host"));
    pane->userField()->setText(QStringLiteral("me"));
    pane->passwordField()->setText(QStringLiteral("typed-Secret"));
    sheet.rememberPasswordButton()->setChecked(true);
    alerts->pressButton(0);
    sheet.connectButton()->click();
    ASSERT_EQ(alerts->seen().size(), 1u);
    EXPECT_TRUE(alerts->seen().front().texts.contains(QStringLiteral("Incorrect connection definition data.")));
    EXPECT_FALSE(sheet.connecting());
    EXPECT_TRUE(sheetShown());

    pane->hostField()->setText(QStringLiteral("ftp.test"));
    sheet.cancelButton()->click();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !sheetShown(); }));
    const QVariantMap saved = dict();
    EXPECT_EQ(saved.value(QStringLiteral("ftp_host")).toString(), QStringLiteral("ftp.test"));
    EXPECT_EQ(saved.value(QStringLiteral("remember_pass")).toInt(), 1);
    EXPECT_EQ(saved.value(QStringLiteral("cons_tab")).toInt(), 1);
    for (const char* key : {"sftp_host", "smb_host", "afp_host", "wdav_host"})
        EXPECT_TRUE(saved.contains(QString::fromLatin1(key))) << key;
    for (const QString& line : connectiontest::entries(saved))
        EXPECT_FALSE(line.contains(QStringLiteral("typed-Secret"))) << line.toStdString();

    alerts.reset();
    Dialog& again = showSheet();
    EXPECT_EQ(ftpPane(again)->hostField()->text(), QStringLiteral("ftp.test"));
    EXPECT_EQ(ftpPane(again)->userField()->text(), QStringLiteral("me"));
    EXPECT_EQ(ftpPane(again)->passwordField()->text(), QStringLiteral(""));
    again.doCancel();
    EXPECT_TRUE(mivtest::waitUntil([&] { return !sheetShown(); }));
}

// Connect against a real server: the place opens on a worker while the
// sheet is busy, is announced once with the network root as parent, and
// the sheet ends; the password asked to be kept is in the keyring and in
// none of the settings.
TEST_F(ConnectionDialogTest, ConnectOpensThePlaceAndAnnouncesItOnce)
{
    ASSERT_NE(s_server, nullptr) << s_why.toStdString();
    Announcements announced;
    Dialog& sheet = showSheet();
    MivFtpViewController* pane = fillFtpTabForTheServer(sheet);
    sheet.name()->setText(QStringLiteral("Fixture"));
    sheet.rememberPasswordButton()->setChecked(true);

    sheet.connectButton()->click();
    EXPECT_TRUE(sheet.connecting());
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    EXPECT_FALSE(sheet.busyIndicator()->isHidden());
    ASSERT_TRUE(mivtest::waitUntil([&] { return !sheetShown(); }));
    EXPECT_TRUE(presented.empty()) << presented.front().description().toStdString();

    ASSERT_EQ(announced.places.size(), 1u);
    const auto place = std::dynamic_pointer_cast<MivNetworkFileData>(announced.places.front());
    ASSERT_NE(place, nullptr);
    EXPECT_TRUE(place->opened());
    EXPECT_FALSE(place->interactive());
    EXPECT_EQ(place->parent(), std::static_pointer_cast<MivFileData>(MivNetworkRootData::sharedInstance()));
    EXPECT_EQ(place->serviceData()->displayName(), QStringLiteral("Fixture"));

    const QUrl kept = Keyring::sharedKeyring()->URLWithPasswordForURL(
        s_server->url(QStringLiteral("ftp"), QStringLiteral("tester"), QString(), QStringLiteral("/pub")));
    EXPECT_EQ(kept.password(), QStringLiteral("dialog-Secret"));
    for (const QString& line : connectiontest::entries(dict()))
        EXPECT_FALSE(line.contains(QStringLiteral("dialog-Secret"))) << line.toStdString();
    place->close();
    Keyring::sharedKeyring()->removePasswordForURL(kept);
}

// "(Undefined)", the first entry of the FTP tab's encoding list, is no
// choice made: the place connects speaking the default encoding, as if none
// had been set, where every connection failed before it started.
TEST_F(ConnectionDialogTest, AnUndefinedFtpEncodingConnectsWithTheDefaultOne)
{
    ASSERT_NE(s_server, nullptr) << s_why.toStdString();
    Announcements announced;
    Dialog& sheet = showSheet();
    MivFtpViewController* pane = fillFtpTabForTheServer(sheet);
    MivEncodingComboCell* popUp = pane->encodingButton();
    ASSERT_TRUE(popUp->checkDefault());
    popUp->selectItemAtIndex(0);
    ASSERT_EQ(popUp->selectedEncoding(), MivEncodingComboCell::kUndefinedEncoding);

    sheet.connectButton()->click();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !sheetShown(); }));
    EXPECT_TRUE(presented.empty()) << presented.front().description().toStdString();
    ASSERT_EQ(announced.places.size(), 1u);
    const auto place = std::dynamic_pointer_cast<MivNetworkFileData>(announced.places.front());
    ASSERT_NE(place, nullptr);
    EXPECT_TRUE(place->opened());
    const auto root = std::dynamic_pointer_cast<MivFtpFileData>(place->root());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->encoding(), plat::TextEncoding::kISOLatin1);
    place->close();
}

// A server that never answers: Cancel ends the sheet at once; when the
// connect gives up later, nothing is announced or shown and the place is
// closed.
TEST_F(ConnectionDialogTest, CancelDuringAConnectEndsAtOnceAndDropsTheAnswer)
{
    mivtest::SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    Announcements announced;
    Dialog& sheet = showSheet();
    selectTab(sheet, QStringLiteral("FTP/FTPS"));
    MivFtpViewController* pane = ftpPane(sheet);
    pane->hostField()->setText(QStringLiteral("127.0.0.1"));
    pane->setPortValue(silent.port());
    pane->userField()->setText(QStringLiteral("tester"));
    pane->passwordField()->setText(QStringLiteral("whatever"));
    int answers = 0;
    QObject::connect(&sheet, &Dialog::connectAnswered, [&] { ++answers; });

    sheet.connectButton()->click();
    ASSERT_TRUE(sheet.connecting());
    sheet.cancelButton()->click();
    EXPECT_FALSE(sheet.connecting());
    ASSERT_TRUE(mivtest::waitUntil([&] { return !sheetShown(); }, std::chrono::seconds(2)));

    // Closing the socket makes the client give up now rather than at its time-out.
    silent.close();
    ASSERT_TRUE(mivtest::waitUntil([&] { return answers == 1; }));
    EXPECT_TRUE(announced.places.empty());
    EXPECT_TRUE(presented.empty());
}

// --- Editing a saved place --------------------------------------------------------

// A worker that asks the settings for an edit waits for the dialog on the
// GUI thread and gets the edited record; Cancel gives it nothing.
TEST_F(ConnectionDialogTest, AWorkerWaitsForTheEditDialog)
{
    MivContext::setModifyServiceDataDialog(&Dialog::modifyServiceData);
    const auto record =
        MivServiceData::serviceDataForURL(QUrl(QStringLiteral("ftp://me@edit.test/pub")), QStringLiteral(""));
    mivtest::PresetAlertResponder alerts;
    alerts.pressButtonTitled(QStringLiteral("OK")).pressButtonTitled(QStringLiteral("Cancel"));
    for (const bool confirmed : {true, false}) {
        std::atomic<bool> done{false};
        MivServiceDataPtr edited;
        std::thread worker([&] {
            edited = MivContext::context()->modifyServiceData(record);
            done = true;
        });
        const bool answered = mivtest::waitUntil([&] { return done.load(); });
        worker.join();
        ASSERT_TRUE(answered);
        if (confirmed) {
            ASSERT_NE(edited, nullptr);
            EXPECT_NE(edited, record);
            EXPECT_EQ(edited->toURL().toString(), QStringLiteral("ftp://me@edit.test:21/pub"));
        } else {
            EXPECT_EQ(edited, nullptr);
        }
    }
    ASSERT_EQ(alerts.seen().size(), 2u);
    EXPECT_EQ(alerts.seen().front().windowTitle, QStringLiteral("Modify Connection"));
    EXPECT_FALSE(alerts.seen().front().windowModal);
    // The GUI thread never waits for a dialog: it asks with a continuation.
    EXPECT_EQ(MivContext::context()->modifyServiceData(record), nullptr);
}

// "Modify Connection ..." returns at once; the place takes the edited
// record when the dialog ends with OK, and stays as it was after Cancel.
TEST_F(ConnectionDialogTest, ThePlaceChangesWhenTheEditDialogEnds)
{
    MivContext::setModifyServiceDataDialog(&Dialog::modifyServiceData);
    // The settings answer the file layer's questions, as at launch.
    MivFileDataHelpers::registerFileDataGuiHandler(MivContext::context());
    const auto unregister = qScopeGuard([] { MivFileDataHelpers::registerFileDataGuiHandler(nullptr); });
    const auto root = MivNetworkRootData::sharedInstance();
    auto place = MivServiceData::serviceDataForURL(QUrl(QStringLiteral("ftp://me@before.test/pub")), QStringLiteral(""))
                     ->createNetworkFileData();
    root->addNetworkFile(place);

    const auto openEditor = [&] {
        MivMenuEntries menu;
        place->contextMenu(menu);
        menu.at(1).action(); // "Modify Connection ..."
        // The command returns with the editor shown, not ended.
        EXPECT_TRUE(mivtest::waitUntil([] { return Dialog::modalWindow() != nullptr; }));
        return Dialog::modalWindow();
    };
    QWidget* window = openEditor();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(place->pathKey(), QStringLiteral("ftp://me@before.test/pub"));
    control<QPushButton>(window, "cancelButton")->click();
    ASSERT_TRUE(mivtest::waitUntil([] { return Dialog::modalWindow() == nullptr; }));
    EXPECT_EQ(place->pathKey(), QStringLiteral("ftp://me@before.test/pub"));

    window = openEditor();
    ASSERT_NE(window, nullptr);
    control(window, "hostField")->setText(QStringLiteral("after.test"));
    control<QPushButton>(window, "okButton")->click();
    ASSERT_TRUE(mivtest::waitUntil([&] { return place->pathKey().contains(QStringLiteral("after.test")); }));
    EXPECT_EQ(root->dataForKey(QStringLiteral("ftp://me@after.test:21/pub/x")), place);
    root->removeNetworkFile(place);
}

} // namespace
