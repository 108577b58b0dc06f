/*
 * Drives connectRemoteFile with a fake back-end and a GUI handler that answers from a queue. When
 * the back-end returns 0 the item is connected; on 1 the handler is asked, the item's URL is
 * renewed with the answer and the back-end is tried again; on 2 the call fails. The result tells
 * whether credentials were given, not whether the connection stands. The tests judge a run by its
 * prompts, connect count, kept URLs and presented errors, and queue the answers first because the
 * call runs to its end without returning.
 */
#include "FactorySupport.h"

#include "platform/Log.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace factorytest;

namespace {

using Answer = FakeGuiHandler::Answer;

class MivFileDataManagerConnectTest : public FactoryTest
{
protected:
    // Items made here accept s3cret unless a test sets acceptedPassword. The password they try is
    // the one in their URL.
    std::shared_ptr<FakeBackend> backend(const char* text)
    {
        return MivUrlFileData::createWithURL<FakeBackend>(url(text), false);
    }
};

TEST_F(MivFileDataManagerConnectTest, ConnectedAtOnceAsksNothing)
{
    const auto item = backend("sftp://u:s3cret@h/a");
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(item), MivFileDataManager::kConnected);
    EXPECT_TRUE(gui->prompts.isEmpty());
    // The password came with the URL and not from a prompt, so there is nothing new to keep.
    EXPECT_TRUE(kept().isEmpty());
    EXPECT_EQ(item->connects, 1);
}

TEST_F(MivFileDataManagerConnectTest, CredentialsPromptRenewsTheURLAndKeepsThePassword)
{
    // A port, an escape and a query are included to show that renewing the user and password
    // leaves the rest of the URL alone.
    const auto item = backend("sftp://alice@h:2222/home/a%20b?x=1");
    gui->answers.push_back({QStringLiteral("bob"), QStringLiteral("s3cret"), true});

    // A log-in that succeeds after a prompt also gives kCredentialsAsked; kConnected is the answer
    // when no prompt was needed.
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(item), MivFileDataManager::kCredentialsAsked);
    ASSERT_EQ(gui->prompts.size(), 1);
    const auto prompt = gui->prompts.first();
    // The query ?x=1 is missing from the realm too, which ends with the path.
    EXPECT_EQ(prompt.realm, QStringLiteral("sftp://h:2222/home/a%20b")) << "no user or password in the realm";
    EXPECT_EQ(prompt.user, QStringLiteral("alice"));
    EXPECT_TRUE(prompt.password.isEmpty());
    EXPECT_TRUE(prompt.showUserData);

    EXPECT_EQ(urlText(item), QStringLiteral("sftp://bob:s3cret@h:2222/home/a%20b?x=1"));
    // One attempt without a password was refused, and one with the answer was accepted.
    EXPECT_EQ(item->connects, 2);
    // What is kept is the renewed URL with bob and his password, not the one the item started
    // with.
    EXPECT_EQ(kept(), QList<QUrl>{item->fileURL()});
    EXPECT_TRUE(presentedErrors().isEmpty());
}

TEST_F(MivFileDataManagerConnectTest, PasswordsWithDelimitersSurviveTheRoundTrip)
{
    // Left unescaped, characters such as @, / and # would end the user part or begin another part
    // of the URL, and % would start an escape. The last letter is outside ASCII and takes more
    // than one byte when escaped.
    const QString password = QStringLiteral("p@ss:w/rd?#%\u00e9");
    const auto item = backend("sftp://h/x");
    item->acceptedPassword = password;
    gui->answers.push_back({QStringLiteral("a:b@c"), password, false});

    EXPECT_EQ(MivFileDataManager::connectRemoteFile(item), MivFileDataManager::kCredentialsAsked);
    EXPECT_EQ(UrlParameters::passwordByReplacingPercentEscapes(item->fileURL()), password);
    EXPECT_EQ(UrlParameters::safeUnescape(item->fileURL().userName(QUrl::FullyEncoded)), QStringLiteral("a:b@c"));
    // A stray @ or / from either text would move the place where the host begins, so a plain h
    // shows that both were escaped.
    EXPECT_EQ(item->fileURL().host(), QStringLiteral("h"));
    // Two attempts and not three: the back-end recognised the password the first time it was sent.
    EXPECT_EQ(item->connects, 2);
    EXPECT_TRUE(kept().isEmpty()) << "the user did not ask to keep it";
}

TEST_F(MivFileDataManagerConnectTest, PasswordIsKeptOnlyWhenEverythingAgrees)
{
    // A server that wants credentials once and then takes whatever it gets.
    struct AsksOnce : FakeBackend
    {
        using FakeBackend::FakeBackend;
        // The old count is compared: the first call sees 0 and returns 1 to ask for credentials,
        // the second sees 1 and returns 0. The password is not looked at, so the row with an empty
        // one also gets as far as the decision to keep it.
        int connect(bool, plat::Error*) override { return connects++ == 0 ? 1 : 0; }
    };
    struct Case
    {
        const char* name;
        bool remember;
        bool supported;
        QString password;
        bool kept;
    };
    // The first row meets all three conditions and each later row breaks exactly one, so a failing
    // row names the condition that was ignored.
    const Case cases[] = {
        {"all agree", true, true, QStringLiteral("s3cret"), true},
        {"not asked to remember", false, true, QStringLiteral("s3cret"), false},
        {"back-end keeps none", true, false, QStringLiteral("s3cret"), false},
        {"empty password", true, true, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QUrl> keptHere;
        // The hook refers to a list that lives for one turn of the loop. The next row replaces the
        // hook before it connects, and the reset after the loop drops the last one, so no later
        // call writes to a list that is gone.
        MivItemHooks::setUpdatePasswordForURL([&keptHere](const QUrl& u) { keptHere.append(u); });
        const auto item = MivUrlFileData::createWithURL<AsksOnce>(url("sftp://u@h/x"), false);
        item->rememberingSupported = c.supported;
        gui->answers.push_back({QStringLiteral("u"), c.password, c.remember});
        EXPECT_EQ(MivFileDataManager::connectRemoteFile(item), MivFileDataManager::kCredentialsAsked);
        EXPECT_EQ(keptHere.size(), c.kept ? 1 : 0);
    }
    MivItemHooks::setUpdatePasswordForURL(nullptr);
}

TEST_F(MivFileDataManagerConnectTest, CancellingTheFirstPromptFails)
{
    const auto item = backend("sftp://u@h/x");
    gui->answers.push_back({{}, {}, false, true});
    // No credentials were given before the cancel, hence a failure. After at least one answer, a
    // cancel gives kCredentialsAsked instead.
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(item), MivFileDataManager::kConnectFailed);
    EXPECT_EQ(urlText(item), QStringLiteral("sftp://u@h/x")) << "the URL stays as it was";
    EXPECT_EQ(item->connects, 1);
    EXPECT_TRUE(presentedErrors().isEmpty()) << "a cancel is no error";
}

TEST_F(MivFileDataManagerConnectTest, NoGuiHandlerCountsAsCancel)
{
    MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    // The URL has no password, so the first attempt is refused and a prompt would be needed. With
    // the slot empty the call ends there instead of trying again.
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(backend("sftp://u@h/x")), MivFileDataManager::kConnectFailed);
}

TEST_F(MivFileDataManagerConnectTest, WrongPasswordAsksAgainUntilRightOrCancelled)
{
    const auto item = backend("sftp://u@h/x");
    // The wrong answer also asks to be remembered, so the single kept URL below shows that a
    // refused password is not stored.
    gui->answers.push_back({QStringLiteral("u"), QStringLiteral("wrong"), true});
    gui->answers.push_back({QStringLiteral("u"), QStringLiteral("s3cret"), true});
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(item), MivFileDataManager::kCredentialsAsked);
    ASSERT_EQ(gui->prompts.size(), 2);
    EXPECT_EQ(gui->prompts[1].password, QStringLiteral("wrong")) << "the second prompt starts from the last answer";
    EXPECT_TRUE(gui->prompts[0].message.isEmpty()) << "no password was tried before the first prompt";
    EXPECT_EQ(gui->prompts[1].message, QStringLiteral("The server refused the user name or password."));
    // The three attempts are the URL without a password, then wrong, then s3cret.
    EXPECT_EQ(item->connects, 3);
    EXPECT_EQ(kept().size(), 1);

    // A later cancel still reports that credentials were asked for.
    const auto other = backend("sftp://u@h/y");
    gui->answers.push_back({QStringLiteral("u"), QStringLiteral("wrong"), true});
    gui->answers.push_back({{}, {}, false, true});
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(other), MivFileDataManager::kCredentialsAsked);
    // Still the one URL from the first item; the wrong password for this one was not kept, despite
    // its remember flag.
    EXPECT_EQ(kept().size(), 1);

    // A password the address carried was refused: the first prompt says so.
    const auto carried = backend("sftp://u:stale@h/z");
    gui->answers.push_back({{}, {}, false, true});
    // A password was tried, but it came from the address and not from a prompt, so this cancel
    // still counts as the first one and gives a failure.
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(carried), MivFileDataManager::kConnectFailed);
    EXPECT_EQ(gui->prompts.back().message, QStringLiteral("The server refused the user name or password."));
}

TEST_F(MivFileDataManagerConnectTest, ManyRefusalsDoNotGrowTheStack)
{
    // A user (or a stored-credentials dialog) that keeps answering: each
    // round is one loop turn, not one more nested call.
    const auto item = backend("sftp://u@h/x");
    for (int i = 0; i < 20000; ++i)
        gui->answers.push_back({QStringLiteral("u"), QStringLiteral("wrong"), false});
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(item), MivFileDataManager::kCredentialsAsked);
    // The 20000 answers are used up one per prompt. One more prompt finds the queue empty and
    // counts as a cancel, which is what ends the loop.
    EXPECT_EQ(gui->prompts.size(), 20001);
}

TEST_F(MivFileDataManagerConnectTest, FailuresArePresentedOnce)
{
    const plat::Error down(QStringLiteral("test"), -9, QStringLiteral("server down"));
    const auto item = backend("sftp://u@h/x");
    item->failWith = down;
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(item), MivFileDataManager::kConnectFailed);
    ASSERT_EQ(presentedErrors().size(), 1);
    EXPECT_EQ(presentedErrors().first().code(), -9);
    // The URL has no password either, yet nothing is asked: an error is told apart from a request
    // for credentials.
    EXPECT_TRUE(gui->prompts.isEmpty());

    // A failure after the credentials: presented by the renewed attempt, and
    // the answer is still "asked".
    struct FailsAfterLogin : FakeBackend
    {
        using FakeBackend::FakeBackend;
        // The first call reaches the base with no error set, asks for credentials and raises the
        // count to 1. The second call sees that count and sets the error before the base runs, so
        // it fails in spite of the right password.
        int connect(bool interactive, plat::Error* error) override
        {
            if (connects > 0)
                failWith = plat::Error(QStringLiteral("test"), -10, QStringLiteral("refused later"));
            return FakeBackend::connect(interactive, error);
        }
    };
    const auto later = MivUrlFileData::createWithURL<FailsAfterLogin>(url("sftp://u@h/y"), false);
    gui->answers.push_back({QStringLiteral("u"), QStringLiteral("s3cret"), true});
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(later), MivFileDataManager::kCredentialsAsked);
    // The list runs on through the test: -9 from the first item and one new error, -10, from this
    // one.
    ASSERT_EQ(presentedErrors().size(), 2);
    EXPECT_EQ(presentedErrors().last().code(), -10);
    EXPECT_TRUE(kept().isEmpty()) << "nothing kept for a log-in that failed";

    // A refusal without an error is not presented.
    struct SilentFailure : FakeBackend
    {
        using FakeBackend::FakeBackend;
        // Returns 2, which is neither connected nor a request for credentials, and leaves the
        // error untouched, so there is nothing to present.
        int connect(bool, plat::Error*) override { return 2; }
    };
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(MivUrlFileData::createWithURL<SilentFailure>(url("sftp://h/z"), false)),
              MivFileDataManager::kConnectFailed);
    EXPECT_EQ(presentedErrors().size(), 2);
}

TEST_F(MivFileDataManagerConnectTest, OnlyRemoteItemsConnect)
{
    // A missing item and a plain folder give the same result as a failed connection, so a caller
    // cannot tell these cases apart by it.
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(nullptr), MivFileDataManager::kConnectFailed);
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(std::make_shared<itemtest::TreeFolder>()),
              MivFileDataManager::kConnectFailed);
}

TEST_F(MivFileDataManagerConnectTest, PasswordsStayOutOfTheLog)
{
    const auto item = backend("sftp://u@h/x");
    // Both passwords are odd enough not to turn up in a log by chance. One is refused and one
    // accepted, so both outcomes are covered.
    item->acceptedPassword = QStringLiteral("Zq7-unlogged");
    gui->answers.push_back({QStringLiteral("u"), QStringLiteral("wrong-Xv3"), false});
    gui->answers.push_back({QStringLiteral("u"), QStringLiteral("Zq7-unlogged"), false});
    ASSERT_EQ(MivFileDataManager::connectRemoteFile(item), MivFileDataManager::kCredentialsAsked);
    (void)MivFileDataManager::moveData(item, QStringLiteral("sftp://u:Zq7-unlogged@h/x/sub/dir"),
                                       QStringLiteral("sftp://u:Zq7-unlogged@h/x"), true);
    (void)MivFileDataManager::fileDataDescriptorForEntry(
        {{QStringLiteral("path"), QStringLiteral("sftp://u:Zq7-unlogged@h/x")},
         {QStringLiteral("remote-desc"), QVariantMap{{QStringLiteral("pw"), QStringLiteral("Zq7-unlogged")}}}});

    // The calls above were made for what they log, so two of their results are dropped. They carry
    // the password through a prompt, a path, a reference and the connection settings.
    const auto setup = plat::currentLogSetup();
    // Stops the test here, since reading the folder from an empty optional would be undefined.
    ASSERT_TRUE(setup.has_value());
    QFile log(setup->folder + QStringLiteral("/mivo.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    // An empty or unrelated file would pass both checks below. This text comes from the move
    // above, where h/x/sub/dir against h/x leaves sub/dir, and proves that logging took place.
    EXPECT_TRUE(lines.contains("Resolved relative path: sub/dir")) << "the log is the one written to";
    EXPECT_FALSE(lines.contains("Zq7-unlogged"));
    EXPECT_FALSE(lines.contains("wrong-Xv3"));
}

} // namespace
