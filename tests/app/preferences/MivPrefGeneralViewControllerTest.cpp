#include "PreferencesTestSupport.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

#include "FileData/MivFileDataHelpers.h"
#include "app/controls/MivNumericTextField.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/preferences/MivPrefGeneralViewController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivUserDefaults.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kTable = QStringLiteral("FileTablePreferencesChangeNotification");
const QString kRefresh = QStringLiteral("FileTableRefreshPreferencesChangeNotification");

class GeneralPane : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        MivContext::initialize();
        context = MivContext::context();
        ASSERT_TRUE(context);
        MivUserDefaults::standardUserDefaults().removeObjectForKey(MivPrefGeneralViewController::kAdminModeKey);
    }
    void TearDown() override
    {
        pane.reset();
        context.reset();
        MivSvnDataManager::setAvailablePluginsProvider(nullptr);
        MivUserDefaults::standardUserDefaults().removeObjectForKey(MivPrefGeneralViewController::kAdminModeKey);
        MivContext::resetForTesting();
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    }

    MivPrefGeneralViewController& makePane()
    {
        pane = std::make_unique<MivPrefGeneralViewController>();
        return *pane;
    }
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
    struct CheckCase
    {
        const char* box;
        std::function<bool()> stored;
        QString notice;
    };
    const auto c = context;
    const CheckCase boxes[] = {
        {"groupFoldersButton", [c] { return c->foldersFirst(); }, kRefresh},
        {"groupPackagesButton", [c] { return c->packagesFirst(); }, kRefresh},
        {"packagesAsFoldersButton", [c] { return c->treatPackagesAsFolders(); }, kTable},
        {"iconPreviewButton", [c] { return c->iconPreview(); }, kRefresh},
        {"useLocalizedFileNamesButton", [c] { return c->useLocalizedNames(); }, QString()},
        {"useAllwaysTrash", [c] { return c->useTrash(); }, QString()},
        {"confirmCopyButton", [c] { return c->confirmCopy(); }, QString()},
        {"confirmDeleteButton", [c] { return c->confirmDelete(); }, QString()},
        {"defaultInBackground", [c] { return c->doInBackground(); }, QString()},
        {"queueFOButton", [c] { return c->queueFileOperations(); }, QString()},
        {"startPausedButton", [c] { return c->startPausedFileOperations(); }, QString()},
        {"enableSVN", [c] { return c->enableSVN(); }, QString()},
        {"enableGIT", [c] { return c->enableGIT(); }, QString()},
        {"qsBeginning", [c] { return c->quickSearchBeginning(); }, QString()},
        {"qsEnding", [c] { return c->quickSearchEnding(); }, QString()},
    };
    for (const CheckCase& check : boxes) {
        SCOPED_TRACE(check.box);
        QCheckBox* box = control<QCheckBox>(check.box);
        ASSERT_TRUE(box);
        ASSERT_EQ(box->isChecked(), check.stored()) << "shows the stored value";
        for (int round = 0; round < 2; ++round) {
            box->click();
            EXPECT_EQ(check.stored(), box->isChecked());
            EXPECT_EQ(notices.take(), check.notice.isEmpty() ? QStringList() : QStringList{check.notice});
        }
    }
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
        QTest::keyClick(limit, Qt::Key_Backspace);
        QTest::keyClicks(limit, test.typed);
        Q_EMIT limit->editingFinished();
        EXPECT_EQ(context->maxSimultaneousTransfers(), test.stored);
        EXPECT_EQ(limit->text(), test.shown);
    }

    QButtonGroup* options = control<QButtonGroup>("qsOptions");
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->button(1)->isChecked());
    for (const int tag : {2, 0, 1}) {
        SCOPED_TRACE(tag);
        options->button(tag)->click();
        EXPECT_EQ(context->quickSearchOption(), tag);
        EXPECT_EQ(control<QCheckBox>("qsBeginning")->isEnabled(), tag == 1);
        EXPECT_EQ(control<QCheckBox>("qsEnding")->isEnabled(), tag == 1);
    }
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
    appear();
    appear();
    ASSERT_EQ(clients->count(), 2);
    EXPECT_EQ(clients->itemText(0), QStringLiteral("SVN 1.14"));
    EXPECT_EQ(clients->currentText(), QStringLiteral("SVN 1.10"));
    clients->setCurrentIndex(0);
    Q_EMIT clients->activated(0);
    EXPECT_EQ(context->svnVersion(), QStringLiteral("SVN 1.14"));

    QCheckBox* admin = control<QCheckBox>("runInAdminMode");
    EXPECT_FALSE(admin->isChecked());
    admin->click();
    EXPECT_EQ(MivUserDefaults::standardUserDefaults().objectForKey(MivPrefGeneralViewController::kAdminModeKey),
              QVariant(true));
    makePane();
    EXPECT_TRUE(control<QCheckBox>("runInAdminMode")->isChecked());
}

} // namespace
