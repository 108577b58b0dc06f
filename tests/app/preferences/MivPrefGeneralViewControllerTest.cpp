/*
 * Drives the general preferences pane through its own child widgets, found by object name, and
 * checks what reaches the settings context, the preference store, xdg-mime or Dropbox. A click or
 * an emitted signal goes from widget to pane to store; building a second pane afterwards then
 * shows that the stored value is read back. The fixtures reset the process-wide context before and
 * after a test and drop the pane ahead of the objects it works on. Client lists, alerts, the
 * folder role and linking finish later, so tests wait on a signal or a condition before they
 * check. A shell script plays xdg-mime and a fake service plays Dropbox.
 */
#include "PreferencesTestSupport.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include "FileData/MivFileDataHelpers.h"
#include "app/controls/MivNumericTextField.h"
#include "app/dropbox/DropboxTestSupport.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/preferences/MivFolderViewerRole.h"
#include "app/preferences/MivPrefGeneralViewController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivPreferences.h"
#include "support/PresentedErrors.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kTable = QStringLiteral("FileTablePreferencesChangeNotification");
const QString kRefresh = QStringLiteral("FileTableRefreshPreferencesChangeNotification");

// Starts a test with a fresh context but no pane, so the test can put settings in place first and
// then see what a newly made pane reads from them.
class GeneralPane : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The context is shared by the whole process; without this reset, values stored by an
        // earlier test could show up in this one.
        MivContext::resetForTesting();
        MivContext::initialize();
        context = MivContext::context();
        ASSERT_TRUE(context);
        // Administrator mode is stored in MivPreferences under its own key and not through the
        // context, so it is removed separately, here and again in TearDown.
        MivPreferences::sharedInstance().removeObjectForKey(MivPrefGeneralViewController::kAdminModeKey);
    }
    void TearDown() override
    {
        // The pane goes first, while the context it reads and writes still exists. The fixture
        // then gives up its own share of the context before the reset below.
        pane.reset();
        context.reset();
        // The provider is set through a static function and would outlast the fixture, as would
        // the two file data registrations below.
        MivSvnDataManager::setAvailablePluginsProvider(nullptr);
        MivPreferences::sharedInstance().removeObjectForKey(MivPrefGeneralViewController::kAdminModeKey);
        MivContext::resetForTesting();
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    }

    // Replaces the current pane. The new one is fully built before the assignment destroys the old
    // one, so both exist for a moment, and widget pointers taken from the old pane are dangling
    // afterwards and must be fetched again.
    MivPrefGeneralViewController& makePane()
    {
        pane = std::make_unique<MivPrefGeneralViewController>();
        return *pane;
    }
    // Looks a widget up by type and object name. ASSERT needs a void function, so a missing widget
    // is recorded with EXPECT and null is returned; a caller that cannot go on without it adds its
    // own ASSERT_TRUE.
    template <class T>
    T* control(const char* name)
    {
        T* found = pane->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Shows the pane and waits for the client list it reads.
    void appear()
    {
        // The spy is attached before the pane is told it appeared, so a signal sent during that
        // call is counted too.
        QSignalSpy loaded(pane.get(), &MivPrefGeneralViewController::svnVersionsLoaded);
        pane->viewDidAppear();
        ASSERT_TRUE(mivtest::waitUntil([&] { return loaded.size() == 1; }));
    }

    std::shared_ptr<MivContext> context;
    std::unique_ptr<MivPrefGeneralViewController> pane;
};

// Each checkbox shows its setting, writes it when clicked and the settings
// post the one notice that setting has (or none).
TEST_F(GeneralPane, EachCheckboxStoresItsSettingAndPostsItsNotice)
{
    makePane();
    mivtest::SettingsNoticeRecorder notices(context);
    ASSERT_TRUE(notices.names.isEmpty()) << "making the pane stores nothing";
    // The stored function reads the setting anew at each call, and an empty notice means that the
    // click must post nothing at all.
    struct CheckCase
    {
        const char* box;
        std::function<bool()> stored;
        QString notice;
    };
    // A lambda cannot capture a data member by name, so the shared pointer is copied to a local
    // that the cases capture.
    const auto c = context;
    const CheckCase boxes[] = {
        {"groupFoldersButton", [c] { return c->foldersFirst(); }, kRefresh},
        {"iconPreviewButton", [c] { return c->iconPreview(); }, kRefresh},
        {"useLocalizedFileNamesButton", [c] { return c->useLocalizedNames(); }, QString()},
        {"useAlwaysTrash", [c] { return c->useTrash(); }, QString()},
        {"confirmCopyButton", [c] { return c->confirmCopy(); }, QString()},
        {"confirmDeleteButton", [c] { return c->confirmDelete(); }, QString()},
        {"defaultInBackground", [c] { return c->doInBackground(); }, QString()},
        {"queueFOButton", [c] { return c->queueFileOperations(); }, QString()},
        {"startPausedButton", [c] { return c->startPausedFileOperations(); }, QString()},
        {"enableSVN", [c] { return c->enableSVN(); }, kRefresh},
        {"enableGIT", [c] { return c->enableGIT(); }, kRefresh},
        {"qsBeginning", [c] { return c->quickSearchBeginning(); }, QString()},
        {"qsEnding", [c] { return c->quickSearchEnding(); }, QString()},
    };
    for (const CheckCase& check : boxes) {
        SCOPED_TRACE(check.box);
        QCheckBox* box = control<QCheckBox>(check.box);
        ASSERT_TRUE(box);
        ASSERT_EQ(box->isChecked(), check.stored()) << "shows the stored value";
        // Two clicks test both directions and bring the box back to where it began: a setting that
        // starts on goes off, then on again.
        for (int round = 0; round < 2; ++round) {
            box->click();
            EXPECT_EQ(check.stored(), box->isChecked());
            // The whole list is compared, so a second notice fails the test just as a wrong or
            // missing one does.
            EXPECT_EQ(notices.take(), check.notice.isEmpty() ? QStringList() : QStringList{check.notice});
        }
    }
    // File packages mean nothing on this system: their settings have no box.
    for (const char* absent : {"groupPackagesButton", "packagesAsFoldersButton"})
        EXPECT_FALSE(pane->findChild<QCheckBox*>(QLatin1String(absent))) << absent;
}

// The limit commits when editing ends: an empty field and 0 are 1, at
// most three digits are typed; the quick-search switches follow option 1.
TEST_F(GeneralPane, LimitAndQuickSearchOption)
{
    makePane();
    MivNumericTextField* limit = control<MivNumericTextField>("maxSimOpers");
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->text(), QStringLiteral("2"));
    const struct
    {
        QString typed;
        qint64 stored;
        QString shown;
    } cases[] = {
        {QStringLiteral("25"), 25, QStringLiteral("25")},
        {QString(), 1, QStringLiteral("1")},
        {QStringLiteral("0"), 1, QStringLiteral("1")},
        {QStringLiteral("12345"), 123, QStringLiteral("123")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.typed.toStdString());
        limit->setFocus();
        limit->selectAll();
        // Backspace removes the selected text before typing. The case with an empty string sends
        // no further keys, so it commits a field that really is empty.
        QTest::keyClick(limit, Qt::Key_Backspace);
        QTest::keyClicks(limit, test.typed);
        // Emitted by hand so that the commit does not depend on the window system moving the
        // focus. The text is read after it because the pane writes the corrected value back: 0 is
        // typed, 1 is stored and 1 is shown.
        Q_EMIT limit->editingFinished();
        EXPECT_EQ(context->maxSimultaneousTransfers(), test.stored);
        EXPECT_EQ(limit->text(), test.shown);
    }

    QButtonGroup* options = control<QButtonGroup>("qsOptions");
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->button(1)->isChecked());
    // Option 1 is checked at the start, so the order 2, 0, 1 makes every click a real change and
    // ends by proving that the two switches are enabled again.
    for (const int tag : {2, 0, 1}) {
        SCOPED_TRACE(tag);
        options->button(tag)->click();
        EXPECT_EQ(context->quickSearchOption(), tag);
        EXPECT_EQ(control<QCheckBox>("qsBeginning")->isEnabled(), tag == 1);
        EXPECT_EQ(control<QCheckBox>("qsEnding")->isEnabled(), tag == 1);
    }
    // The clicks above left option 1 stored. Writing 2 straight to the context means that the next
    // pane can only get it by reading the setting.
    context->setQuickSearchOption(2);
    makePane();
    EXPECT_TRUE(control<QButtonGroup>("qsOptions")->button(2)->isChecked());
    EXPECT_FALSE(control<QCheckBox>("qsBeginning")->isEnabled());
}

// The client list is read each time the pane is shown, each title once;
// the stored client is selected, a pick is stored; no client, no titles.
TEST_F(GeneralPane, SubversionClientsAndAdministratorMode)
{
    MivSvnDataManager::setAvailablePluginsProvider([] { return QStringList(); });
    makePane();
    appear();
    QComboBox* clients = control<QComboBox>("svnVersionSelector");
    EXPECT_EQ(clients->count(), 0);

    MivSvnDataManager::setAvailablePluginsProvider([] {
        return QStringList{QStringLiteral("SVN 1.14"), QStringLiteral("SVN 1.10"), QStringLiteral("SVN 1.14")};
    });
    context->setSvnVersion(QStringLiteral("SVN 1.10"));
    // Shown twice with the same provider: the three titles hold two different ones, so the count
    // must be 2, and a list that was added to instead of rebuilt would have reached 4. The first
    // occurrence sets the order, which puts 1.14 ahead of 1.10.
    appear();
    appear();
    ASSERT_EQ(clients->count(), 2);
    EXPECT_EQ(clients->itemText(0), QStringLiteral("SVN 1.14"));
    EXPECT_EQ(clients->currentText(), QStringLiteral("SVN 1.10"));
    // Changing the index in code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is sent separately.
    clients->setCurrentIndex(0);
    Q_EMIT clients->activated(0);
    EXPECT_EQ(context->svnVersion(), QStringLiteral("SVN 1.14"));

    QCheckBox* admin = control<QCheckBox>("runInAdminMode");
    EXPECT_FALSE(admin->isChecked());
    admin->click();
    EXPECT_EQ(MivPreferences::sharedInstance().objectForKey(MivPrefGeneralViewController::kAdminModeKey),
              QVariant(true));
    // A new pane has to find the flag in the preferences; the admin pointer belongs to the old
    // pane and is not used after this.
    makePane();
    EXPECT_TRUE(control<QCheckBox>("runInAdminMode")->isChecked());
}

// The language list holds the shipped language, selected; choosing it
// stores it and offers the relaunch, which only the first answer asks for.
TEST_F(GeneralPane, ChoosingALanguageOffersTheRelaunch)
{
    makePane();
    QComboBox* languages = control<QComboBox>("languageButton");
    ASSERT_EQ(languages->count(), 1);
    EXPECT_EQ(languages->itemText(0), QStringLiteral("English (en)"));
    EXPECT_EQ(languages->currentIndex(), 0);
    // These are positions in the alert's button list, where 0 is "Relaunch Now" and 1 is "Don't
    // Relaunch".
    for (const int button : {1, 0}) {
        SCOPED_TRACE(button);
        // Removed in each round so that the value checked further down was written by this round
        // and not by the one before.
        MivPreferences::sharedInstance().removeObjectForKey(MivPrefGeneralViewController::kLanguagesKey);
        QSignalSpy relaunch(pane.get(), &MivPrefGeneralViewController::relaunchRequested);
        mivtest::PresetAlertResponder alerts;
        // The answer is queued before the alert can come up, since the responder gives it when the
        // alert is shown.
        alerts.pressButton(button);
        // The only language is already selected, so no index can change; activated is the signal
        // that also reports picking the current entry again.
        Q_EMIT languages->activated(0);
        // Waits until the queued answer is used and the modal window is gone, so that the next
        // round does not start under an open alert.
        ASSERT_TRUE(mivtest::waitUntil([&] { return alerts.unused() == 0 && !QApplication::activeModalWidget(); }));
        ASSERT_EQ(alerts.seen().size(), 1u);
        EXPECT_EQ(alerts.seen()[0].buttons,
                  (QStringList{QStringLiteral("Relaunch Now"), QStringLiteral("Don't Relaunch")}));
        EXPECT_EQ(
            alerts.seen()[0].texts.value(0),
            QStringLiteral("Language setting for MIVO Zedarirov has changed. Do you want to relaunch the app now?"));
        EXPECT_EQ(MivPreferences::sharedInstance().objectForKey(MivPrefGeneralViewController::kLanguagesKey),
                  QVariant(QStringList{QStringLiteral("en")}));
        EXPECT_EQ(relaunch.size(), button == 0 ? 1 : 0);
    }
    // The fixture's TearDown does not remove this key, so the test does it itself.
    MivPreferences::sharedInstance().removeObjectForKey(MivPrefGeneralViewController::kLanguagesKey);
}

// xdg-mime's stand-in is a script: it records its arguments and
// keeps the folder handler in a file.
class FolderViewerRole : public GeneralPane
{
protected:
    // The script must be in place before a pane is made, because a new pane asks for the folder
    // handler without being told to.
    void SetUp() override
    {
        GeneralPane::SetUp();
        ASSERT_TRUE(m_shim.isValid());
        const QString script = m_shim.filePath(QStringLiteral("xdg-mime"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // %1 is the log and %2 the handler file. A call with "default mivo.desktop
        // inode/directory" appends those words to the log as one line and writes "mivo.desktop" to
        // the handler file; a query prints that file. With no handler file the error from cat is
        // discarded and the answer is empty.
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "printf '%s\\n' \"$*\" >> '%1'\n"
                                  "case \"$1\" in\n"
                                  "query) cat '%2' 2>/dev/null ;;\n"
                                  "default) printf '%s\\n' \"$2\" > '%2' ;;\n"
                                  "esac\n")
                       .arg(log(), state())
                       .toUtf8());
        // Closing writes out the buffered text, and it has to come before the script is run: the
        // system can refuse to execute a file that is still open for writing.
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        MivFolderViewerRole::setProgram(script);
        MivPreferences::sharedInstance().removeObjectForKey(MivPrefGeneralViewController::kFolderViewerBeforeKey);
    }
    void TearDown() override
    {
        // The pane goes while the script is still the program in use, and only then is the setting
        // cleared.
        pane.reset();
        MivFolderViewerRole::setProgram(QString());
        MivPreferences::sharedInstance().removeObjectForKey(MivPrefGeneralViewController::kFolderViewerBeforeKey);
        GeneralPane::TearDown();
    }
    QString log() const { return m_shim.filePath(QStringLiteral("calls")); }
    QString state() const { return m_shim.filePath(QStringLiteral("handler")); }
    // A file that cannot be opened reads as empty, so a log that was not yet written looks like
    // one without calls.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Writes the handler file directly, in the form the script gives it, so the log holds only
    // calls made through the script.
    void setHandler(const QByteArray& entry)
    {
        QFile file(state());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(entry + "\n");
    }
    // Waits for the role a pane shows once it read (or changed) it.
    QCheckBox* shownBy(QSignalSpy& spy)
    {
        EXPECT_TRUE(mivtest::waitUntil([&] { return spy.size() >= 1; }));
        QCheckBox* box = control<QCheckBox>("defaultFileBrowserButton");
        EXPECT_TRUE(box->isEnabled());
        return box;
    }
    // The spy can only be attached once the pane exists, so this relies on the pane reporting its
    // role later, from the event loop; a signal sent inside the constructor would be missed and
    // the wait would fail.
    QCheckBox* made()
    {
        makePane();
        QSignalSpy spy(pane.get(), &MivPrefGeneralViewController::folderViewerRoleShown);
        return shownBy(spy);
    }
    // The spy comes before the click so that the answer cannot be missed. The box must be disabled
    // as soon as click() returns, which keeps a second change from starting while the first is
    // under way.
    QCheckBox* clicked(QCheckBox* box)
    {
        QSignalSpy spy(pane.get(), &MivPrefGeneralViewController::folderViewerRoleShown);
        box->click();
        EXPECT_FALSE(box->isEnabled()) << "the box waits for xdg-mime";
        return shownBy(spy);
    }
    // An invalid variant means that no earlier handler is remembered.
    QVariant remembered() const
    {
        return MivPreferences::sharedInstance().objectForKey(MivPrefGeneralViewController::kFolderViewerBeforeKey);
    }

private:
    QTemporaryDir m_shim;
};

// Turning the role on remembers the handler it replaces; turning it off
// gives exactly that one back, and xdg-mime is asked about folders only.
TEST_F(FolderViewerRole, TheReplacedHandlerComesBack)
{
    setHandler("org.gnome.Nautilus.desktop");
    QCheckBox* box = made();
    EXPECT_FALSE(box->isChecked());

    box = clicked(box);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(read(state()), "mivo.desktop\n");
    EXPECT_EQ(remembered(), QVariant(QStringLiteral("org.gnome.Nautilus.desktop")));

    // The pane that took the role is gone by now, so the handler to give back can only come from
    // the preferences. Giving it back also removes that entry.
    box = made();
    EXPECT_TRUE(box->isChecked()) << "a new pane reads the role";
    box = clicked(box);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(read(state()), "org.gnome.Nautilus.desktop\n");
    EXPECT_FALSE(remembered().isValid());

    const QList<QByteArray> calls = read(log()).split('\n');
    for (const QByteArray& call : calls) {
        // The log ends with a newline, so splitting it leaves an empty last piece.
        if (!call.isEmpty()) {
            EXPECT_TRUE(call == "query default inode/directory" || call.startsWith("default ")) << call.constData();
        }
    }
    EXPECT_TRUE(calls.contains("default mivo.desktop inode/directory"));
    EXPECT_TRUE(calls.contains("default org.gnome.Nautilus.desktop inode/directory"));
}

// Holding the role already, or with nothing to give back, nothing else is
// set: the role is never handed to no one.
TEST_F(FolderViewerRole, NothingRememberedNothingTaken)
{
    // The role is held from the start and nothing is remembered, so the click has no handler to
    // restore and the box must return to checked.
    setHandler("mivo.desktop");
    QCheckBox* box = made();
    EXPECT_TRUE(box->isChecked());
    box = clicked(box);
    EXPECT_TRUE(box->isChecked()) << "no handler to give the role back to";
    EXPECT_EQ(read(state()), "mivo.desktop\n");
    // setHandler does not go through the script, so such a line could only come from the pane
    // setting the role again.
    EXPECT_FALSE(read(log()).contains("default mivo"));
    // The script prints the entry with a newline; currentHandler returns it without one.
    EXPECT_EQ(MivFolderViewerRole::currentHandler(), QStringLiteral("mivo.desktop"));
}

// The Dropbox controls over a manager whose client talks to the fake
// service: linking through the browser shows the account once, unlinking
// clears it; a build without an application key says why.
class GeneralPaneDropbox : public mivtest::DropboxTest
{
protected:
    void SetUp() override
    {
        DropboxTest::SetUp();
        MivContext::resetForTesting();
        MivContext::initialize();
        // Collects the address that would go to a browser, so the test can play the browser's part
        // and make the redirect from it.
        manager.setUrlOpener([this](const QUrl& url) { opened.append(url); });
        manager.setActivator([] {});
    }
    void TearDown() override
    {
        // The pane holds on to the manager it was given, so it goes first. The manager is also
        // declared ahead of the pane, which gives the same order when members are destroyed.
        pane.reset();
        MivDropboxClient::setShared(nullptr);
        MivContext::resetForTesting();
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    }
    template <class T>
    T* control(const char* name)
    {
        T* found = pane->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    MivDropboxManagerV2 manager;
    QList<QUrl> opened;
    std::unique_ptr<MivPrefGeneralViewController> pane;
};

TEST_F(GeneralPaneDropbox, LinkShowsTheAccountOnceAndUnlinkClearsIt)
{
    manager.initWithClient(makeClient());
    pane = std::make_unique<MivPrefGeneralViewController>(&manager);
    EXPECT_EQ(manager.apiCallDelegate(), pane.get());
    pane->viewDidAppear();
    QPushButton* button = control<QPushButton>("dropboxOperationButton");
    QLineEdit* account = control<QLineEdit>("dropboxAccount");
    EXPECT_EQ(button->text(), QStringLiteral("Link Dropbox"));
    EXPECT_TRUE(account->text().isEmpty());

    button->click();
    ASSERT_EQ(opened.size(), 1);
    // Builds the redirect from the address the pane had opened and hands it to the manager, which
    // completes the link; the account text arrives later and is waited for.
    ASSERT_TRUE(manager.handleRedirectUrl(browserRedirect(opened.first())));
    ASSERT_TRUE(mivtest::waitUntil([&] { return !account->text().isEmpty(); }));
    EXPECT_EQ(account->text(), QStringLiteral("Mivo Tester (tester@example.com)"));
    EXPECT_EQ(button->text(), QStringLiteral("Unlink Dropbox"));
    const QString accountRequests = QStringLiteral("/2/users/get_current_account");
    const int asked = fake()->requestCount(accountRequests);
    EXPECT_EQ(asked, 1) << "the pane and the completed link share one request";
    pane->viewDidAppear();
    pane->viewDidAppear();
    EXPECT_EQ(fake()->requestCount(accountRequests), asked) << "a shown account is not asked for again";

    // The same button now unlinks. The results are checked without waiting, so unlinking has to
    // update the manager and both widgets before click() returns.
    button->click();
    EXPECT_FALSE(manager.isLinked());
    EXPECT_EQ(button->text(), QStringLiteral("Link Dropbox"));
    EXPECT_TRUE(account->text().isEmpty());

    pane.reset();
    EXPECT_EQ(manager.apiCallDelegate(), nullptr) << "a pane that goes is no delegate";
}

TEST_F(GeneralPaneDropbox, WithoutAnApplicationKeyTheReasonShows)
{
    MivDropboxEndpoints endpoints;
    QString why;
    // The endpoints have to be valid here, so that the error shown below is about the key and not
    // about the service address.
    ASSERT_TRUE(MivDropboxEndpoints::fromBase(fake()->base(), &endpoints, &why));
    manager.initWithClient(std::make_shared<MivDropboxClient>(endpoints, QString()));
    pane = std::make_unique<MivPrefGeneralViewController>(&manager);
    // Has to exist before the click in order to catch the error it leads to.
    mivtest::PresentedErrors shown;
    control<QPushButton>("dropboxOperationButton")->click();
    ASSERT_TRUE(mivtest::waitUntil([&] { return shown.count() == 1; }));
    EXPECT_TRUE(shown.errors().first().localizedDescription().contains(QStringLiteral("application key")))
        << shown.errors().first().localizedDescription().toStdString();
    // Linking must stop before a browser is opened, and the button must still offer to link.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(control<QPushButton>("dropboxOperationButton")->text(), QStringLiteral("Link Dropbox"));
}

} // namespace
