/*
 * Checks the services that MivContext offers the rest of the program: saving folder tabs,
 * registering tab styles, the Subversion version, dialogs, windows and alerts. Most of them reach
 * the user interface through static hooks, so a test that installs a hook puts null back before
 * its captured locals die. Two tests call from a worker thread while the test thread turns the
 * event loop, because windows and alerts have to be made there. The last test covers the wildcard
 * patterns of the colour rules.
 */
#include "SettingsTestSupport.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include "FileData/Local/MivSearchResultData.h"
#include "FileData/MivAuthDataObject.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/colors/MivColorDef.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/settings/IMivSavedTab.h"
#include "app/settings/MivUpdateCheckAdapter.h"
#include "platform/MainDispatcher.h"

#include <QObject>
#include <QTemporaryDir>

#include <thread>

namespace {

using mivtest::SettingsTest;

// Everything but the folder is fixed, so differences between saved records can only come from the
// folder.
class FolderTab : public IMivSavedTab
{
public:
    explicit FolderTab(MivFileDataPtr folder) : m_folder(std::move(folder)) {}
    bool locked() const override { return false; }
    bool softLocked() const override { return false; }
    QString lockContext() const override { return QString(); }
    QVariantMap lockContextData() const override { return {}; }
    MivFileDataPtr folder() const override { return m_folder; }
    QString tabContext() const override { return QStringLiteral("LOCAL"); }
    std::optional<QVariantMap> panelProfile() const override { return std::nullopt; }
    bool stateLoaded() const override { return true; }
    std::optional<QVariantMap> stateData() const override { return std::nullopt; }

private:
    MivFileDataPtr m_folder;
};

using MivContextServicesTest = SettingsTest;

TEST_F(MivContextServicesTest, SearchResultTabsAreNotSaved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto folder = MivFileDataManager::makeFreshInstanceForString(dir.path(), true);
    const auto results = MivFileData::makeItem<MivSearchResultData>();
    MivContextEntry entry;
    // The search results stand between two tabs on the same folder. Two equal records afterwards
    // show that the middle one was left out and its neighbours were kept.
    entry.saveItems({std::make_shared<FolderTab>(folder), std::make_shared<FolderTab>(results), std::make_shared<FolderTab>(folder)});
    ASSERT_EQ(entry.items().size(), 2);
    EXPECT_EQ(entry.items()[0], entry.items()[1]);
    // The item alone decides: a search result yields no record even when no tab is given.
    EXPECT_FALSE(MivContextEntry::savedDataForTabItem(nullptr, results, QString()));
}

TEST_F(MivContextServicesTest, TabStylesAreRegisteredOnceInOrder)
{
    QStringList registered;
    MivContext::setTabStyleRegistrar([&registered](const QString& name) { registered.append(name); });
    // Two ways to get a context run one after the other, and each style may still be registered
    // only once.
    MivContext::context();
    MivContext::create();
    const QStringList expected{QStringLiteral("MivFlatTabStyle"), QStringLiteral("MivCardTabStyle"),
                               QStringLiteral("MivUnifiedTabStyle")};
    EXPECT_EQ(registered, expected);
    // The registrar holds a reference to the local list, so it must be gone before the test
    // returns.
    MivContext::setTabStyleRegistrar(nullptr);
}

TEST_F(MivContextServicesTest, SubversionClientAndDialogsAnswerNeutrallyUntilRegistered)
{
    MivSvnDataManager::setAvailablePluginsProvider([] { return QStringList(); });
    // With no client available the version is a null string, not a made-up one.
    EXPECT_TRUE(MivContext::create()->svnVersion().isNull());
    MivSvnDataManager::setAvailablePluginsProvider([] { return QStringList{QStringLiteral("SVN 1.14"), QStringLiteral("SVN 1.10")}; });
    // With several clients the first in the provider's order is reported.
    EXPECT_EQ(MivContext::create()->svnVersion(), QStringLiteral("SVN 1.14"));
    MivSvnDataManager::setAvailablePluginsProvider(nullptr);

    const auto context = MivContext::create();
    const auto auth = std::make_shared<MivAuthDataObject>();
    // Without a registered dialog the answer is null, the same as no credentials given.
    EXPECT_FALSE(context->authenticate(auth, true));
    EXPECT_FALSE(context->modifyServiceData(nullptr));
    bool asked = false;
    MivContext::setAuthenticateDialog([&asked](const std::shared_ptr<MivAuthDataObject>& data, bool showUserData) {
        // Stores the flag instead of a plain true, so the later check also shows that showUserData
        // was passed through.
        asked = showUserData;
        return data;
    });
    EXPECT_EQ(context->authenticate(auth, true), auth);
    EXPECT_TRUE(asked);
    MivContext::setAuthenticateDialog(nullptr);
    EXPECT_FALSE(context->authenticate(auth, true));
}

TEST_F(MivContextServicesTest, WindowsAreMadeOnFirstAccessOnTheMainThread)
{
    // The test thread is the GUI thread: it turns its loop while the worker
    // waits for the window to be made there.
    plat::MainDispatcher& dispatcher = *plat::MainDispatcher::instance();
    const auto context = MivContext::create();
    // Asking too early must not settle the matter: the factory registered below is still used by
    // the next call.
    EXPECT_EQ(context->progressPopover(), nullptr) << "no window class registered";
    EXPECT_TRUE(context->updateCheckAdapter());

    int made = 0;
    bool onMain = false;
    QObject window;
    MivContext::setProgressPopoverFactory([&] {
        ++made;
        onMain = dispatcher.isMainThread();
        return &window;
    });
    // Written by the worker and read here. workerDone is set last, so the pointer is in place once
    // the flag is seen.
    std::atomic<QObject*> fromWorker = nullptr;
    std::atomic<bool> workerDone = false;
    std::thread worker([&] {
        fromWorker = context->progressPopover();
        workerDone = true;
    });
    // Turns the event loop until the worker is done. Going straight to join() would hang: the
    // worker waits for this thread to make the window, while this thread waits for the worker.
    EXPECT_TRUE(mivtest::waitUntil([&] { return workerDone.load(); }, std::chrono::seconds(30)));
    worker.join();
    EXPECT_EQ(fromWorker.load(), &window);
    EXPECT_TRUE(onMain);
    // A second request, now from the main thread, gets the same window, and made stays at 1.
    EXPECT_EQ(context->progressPopover(), &window);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(context->ftpTranscript(), nullptr);
    MivContext::setProgressPopoverFactory(nullptr);
}

// The connection asks from its worker; the alert runs on the GUI thread and
// its three buttons become the three answers.
TEST_F(MivContextServicesTest, HostKeyQuestionAndWarningsAreAlertsOnTheMainThread)
{
    using Answer = IMivFileDataGuiHandler::HostKeyAnswer;
    const auto context = MivContext::create();
    mivtest::PresetAlertResponder responder;
    // Return connects once without storing the key: trusting it for good
    // takes the true button.
    responder.pressButton(0).pressButton(2).pressButton(1).reject().pressReturn().pressButton(0);
    // Filled by the worker alone and read only after join(), so it needs no lock. The presets
    // above serve six alerts in order: five questions, then the warning.
    std::vector<Answer> answers;
    std::atomic<bool> workerDone = false;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            answers.push_back(context->askAboutUnknownHostKey(QStringLiteral("Unknown server"), QStringLiteral("fingerprint")));
        context->showWarning(QStringLiteral("Writing failed"), QStringLiteral("why"));
        workerDone = true;
    });
    EXPECT_TRUE(mivtest::waitUntil([&] { return workerDone.load(); }, std::chrono::seconds(30)));
    worker.join();
    // In order: button 0 (YES) trusts, button 2 (NO) connects once, button 1 (Cancel) and a
    // rejected alert both cancel, and Return connects once.
    EXPECT_EQ(answers, (std::vector<Answer>{Answer::Trust, Answer::ConnectOnce, Answer::Cancel, Answer::Cancel,
                                            Answer::ConnectOnce}));
    // Stops the test on a wrong count, since front() and back() must not be called on an empty
    // list.
    ASSERT_EQ(responder.seen().size(), 6u);
    EXPECT_EQ(responder.seen().front().buttons, (QStringList{QStringLiteral("YES"), QStringLiteral("Cancel"), QStringLiteral("NO")}));
    EXPECT_TRUE(responder.seen().front().texts.contains(QStringLiteral("fingerprint")));
    EXPECT_TRUE(responder.seen().back().texts.contains(QStringLiteral("Writing failed")));
    // No preset may be left over, or one of the calls did not raise its alert.
    EXPECT_EQ(responder.unused(), 0);
}

TEST(MivColorDefTest, CalculatePatternCompilesWholeNameWildcards)
{
    struct Case
    {
        const char* definition;
        const char* attributes;
        const char* name;
        bool nameMatches;
    };
    // Case is ignored, so Report.DOCX fits *.docx, but the pattern must cover the whole name, so
    // report.docx.bak does not. A question mark takes exactly one character. Brackets and plus
    // signs are literal: read as a regular expression, (x)+[y].* would match xxy.txt.
    const Case cases[] = {
        {"*.doc,*.docx", "", "Report.DOCX", true},
        {"*.doc,*.docx", "", "report.docx.bak", false},
        {"*mpp", "", "plan.mpp", true},
        {"a?c", "", "abc", true},
        {"a?c", "", "abbc", false},
        {"*.tif*", "", "scan.tiff", true},
        {"(x)+[y].*", "", "(x)+[y].txt", true},
        {"(x)+[y].*", "", "xxy.txt", false},
        {"", "-??x*", "anything", false},
    };
    for (const Case& c : cases) {
        MivColorDef rule;
        rule.definition = QString::fromUtf8(c.definition);
        rule.attributes = QString::fromUtf8(c.attributes);
        rule.calculatePattern();
        // One matching pattern is enough. An empty definition leaves no patterns, so nothing
        // matches.
        const bool matched = std::any_of(rule.regexes.cbegin(), rule.regexes.cend(),
                                         [&c](const auto& regex) { return regex->matches(QString::fromUtf8(c.name)); });
        EXPECT_EQ(matched, c.nameMatches) << c.definition << " / " << c.name;
        // The attribute pattern exists exactly when the rule names attributes; otherwise the
        // pointer stays empty.
        EXPECT_EQ(bool(rule.attrsRegex), *c.attributes != 0) << c.definition;
    }
    MivColorDef executable;
    executable.attributes = QStringLiteral("-??x*");
    executable.calculatePattern();
    EXPECT_TRUE(executable.regexes.isEmpty());
    // The x must be the fourth character, after a dash and any two others: -rwx fits.
    EXPECT_TRUE(executable.attrsRegex->matches(QStringLiteral("-rwxr-xr-x")));
    // A folder fails on its first character, d in place of the dash, although its fourth is also
    // x.
    EXPECT_FALSE(executable.attrsRegex->matches(QStringLiteral("drwxr-xr-x")));
    // Many stars against a long name answer at once: rules are matched on
    // the way to the screen, for every name of the folder.
    MivColorDef stars;
    stars.definition = QStringLiteral("*a*a*a*a*a*a*b");
    stars.calculatePattern();
    ASSERT_EQ(stars.regexes.size(), 1);
    // There is no b to end on. A matcher that backtracks could try each way to place six a's among
    // a hundred, more than a billion, before giving up.
    EXPECT_FALSE(stars.regexes.first()->matches(QString(100, u'a')));
    // The same pattern still has to match when the b is there, again regardless of case.
    EXPECT_TRUE(stars.regexes.first()->matches(QString(100, u'A') + u'B'));
}

} // namespace
