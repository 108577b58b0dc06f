// The client's use of svn as a scripted host sees it: arguments, standard
// input, the retry after a question, cancelling. (The real svn runs in
// MivSvnRoundTripTest; credentials would need a server, which tests here do
// not start.)
#include "app/plugins/svn/MivSvnCommandLineClient.h"
#include "app/plugins/svn/IMivSvnClientHost.h"
#include "app/plugins/svn/ISvnAuthDelegate.h"
#include "app/plugins/svn/ISvnClientDelegate.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// One scripted run of svn. The defaults describe a run that succeeds and prints nothing;
// runsForever keeps the child alive until it is terminated.
struct Reply
{
    int exitCode = 0;
    QByteArray output;
    QByteArray error;
    bool runsForever = false;
};

struct Call
{
    QString program;
    QStringList arguments;
    QByteArray input;
};

// Stands in for the process host: start() logs the call, takes the next reply from the front of
// the queue and hands back a child that plays it. With the queue empty the child succeeds
// silently, so an unplanned extra run shows up in the size of calls, not as a failure.
class ScriptedHost : public IMivSvnClientHost
{
public:
    class ScriptedChild : public Child
    {
    public:
        // The child keeps a pointer to the host's flag, so the host must outlive it. The flag is
        // shared by all children of one host and stays set once terminate() has run.
        ScriptedChild(Reply reply, bool* terminated)
            : m_reply(std::move(reply))
            , m_terminated(terminated)
        {
        }
        // The timeout is ignored and the answer comes at once, so a client polling an endless run
        // goes round without real waiting.
        bool waitForExit(int) override { return !m_reply.runsForever || *m_terminated; }
        QByteArray readAllOutput() override { return m_reply.output; }
        QByteArray readAllError() override { return m_reply.error; }
        int exitCode() const override { return m_reply.exitCode; }
        void terminate() override { *m_terminated = true; }

    private:
        Reply m_reply;
        bool* m_terminated;
    };

    std::unique_ptr<Child> start(const QString& program, const QStringList& arguments, const QByteArray& input,
                                 QString*) override
    {
        calls.push_back({program, arguments, input});
        // Copied out before pop_front(), which destroys the element.
        Reply reply = replies.empty() ? Reply() : replies.front();
        if (!replies.empty())
            replies.pop_front();
        return std::make_unique<ScriptedChild>(reply, &terminated);
    }

    std::deque<Reply> replies;
    std::vector<Call> calls;
    bool terminated = false;
};

class AuthData : public IAuthData
{
public:
    QString user() const override { return m_user; }
    void setUser(const QString& user) override { m_user = user; }
    QString password() const override { return m_password; }
    void setPassword(const QString& password) override { m_password = password; }
    QString realm() const override { return m_realm; }
    void setRealm(const QString& realm) override { m_realm = realm; }
    bool rememberPassword() const override { return false; }
    void setRememberPassword(bool) override {}

private:
    QString m_user, m_password, m_realm;
};

class Answers : public ISvnAuthDelegate
{
public:
    IAuthDataPtr createAuthDataObject() override { return std::make_shared<AuthData>(); }
    // Fills in the credentials even when answer is false, so a client that looked at the data and
    // not at the return value would be caught by the cancelled question.
    bool simplePrompt(const IAuthDataPtr& data, const QString& realm) override
    {
        askedRealms.append(realm);
        data->setUser(QStringLiteral("ann"));
        // Spaces and option-like words would split or be misread if the password travelled on a
        // command line.
        data->setPassword(QStringLiteral("s3cret -p --x"));
        return answer;
    }
    bool usernamePrompt(const IAuthDataPtr&, const QString&) override { return false; }
    std::optional<MivAuthCredTrust> serverTrustPromptForCert(const MivSvnServerCertInfo&, const QString&) override
    {
        ++certificateQuestions;
        MivAuthCredTrust trust;
        trust.setAcceptedFailures(8);
        return trust;
    }

    QStringList askedRealms;
    int certificateQuestions = 0;
    bool answer = true;
};

// The realm is the text between the single quotes; the test of the credentials expects it to reach
// the prompt whole, angle brackets included.
const QByteArray kAuthFailure = "svn: E170001: Authentication required for '<https://127.0.0.1:8443> Repo'\n";

TEST(MivSvnCommandLineClientTest, PathsFollowTheEndOfOptionsAndKeepTheirAtSigns)
{
    ScriptedHost host;
    MivSvnCommandLineClient client(&host);
    // Three awkward names: -r looks like an option, x@1 looks like a peg revision, and the last
    // holds a newline. svn takes the last @ as the start of a revision, so x@1 must become x@1@ to
    // mean the file itself.
    EXPECT_TRUE(client.revert({QStringLiteral("/wc/-r"), QStringLiteral("/wc/x@1"), QStringLiteral("/wc/a\nb")}, true)
                    .isNull());
    ASSERT_EQ(host.calls.size(), 1u);
    const QStringList& arguments = host.calls[0].arguments;
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    // indexOf() gives -1 when there is no separator, and first(-1) below would be out of range.
    ASSERT_GE(end, 0);
    EXPECT_EQ(arguments.mid(end + 1), (QStringList{"/wc/-r", "/wc/x@1@", "/wc/a\nb"}));
    EXPECT_TRUE(arguments.first(end).contains(QStringLiteral("--non-interactive")));
    EXPECT_TRUE(arguments.first(end).contains(QStringLiteral("--no-auth-cache")));
    EXPECT_TRUE(host.calls[0].input.isEmpty());
}

// An authorisation failure asks once and runs once more with the answer; the
// password reaches svn on standard input only.
TEST(MivSvnCommandLineClientTest, CredentialsAreAskedOnceAndThePasswordGoesToStandardInput)
{
    ScriptedHost host;
    // Both runs fail. The second failure must come back as the error: a client that asked again
    // would make a third call and find the queue empty.
    host.replies = {Reply{1, {}, kAuthFailure}, Reply{1, {}, kAuthFailure}};
    MivSvnCommandLineClient client(&host);
    auto answers = std::make_shared<Answers>();
    client.setAuthDelegate(answers);
    const QString error = client.update(QStringLiteral("/wc"), 3, false, -1);
    EXPECT_TRUE(error.contains(QStringLiteral("E170001"))) << error.toStdString();
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(answers->askedRealms, QStringList{QStringLiteral("<https://127.0.0.1:8443> Repo")});
    const Call& retry = host.calls[1];
    // The newline ends the line svn reads the password from.
    EXPECT_EQ(retry.input, QByteArray("s3cret -p --x\n"));
    for (const QString& argument : retry.arguments)
        EXPECT_FALSE(argument.contains(QStringLiteral("s3cret")));
    const qsizetype user = retry.arguments.indexOf(QStringLiteral("--username"));
    ASSERT_GE(user, 0);
    EXPECT_EQ(retry.arguments[user + 1], QStringLiteral("ann"));
    // Anything after -- counts as a path, so the user name option has to come before it.
    EXPECT_LT(user, retry.arguments.indexOf(QStringLiteral("--")));
    EXPECT_TRUE(retry.arguments.contains(QStringLiteral("--password-from-stdin")));

    // Cancelled question: no second run. No delegate: no question.
    answers->answer = false;
    // Emptied so that the count below covers this command alone.
    host.calls.clear();
    host.replies = {Reply{1, {}, kAuthFailure}};
    EXPECT_FALSE(client.cleanup(QStringLiteral("/wc")).isNull());
    EXPECT_EQ(host.calls.size(), 1u);
    MivSvnCommandLineClient unasked(&host);
    host.calls.clear();
    host.replies = {Reply{1, {}, kAuthFailure}};
    EXPECT_FALSE(unasked.cleanup(QStringLiteral("/wc")).isNull());
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST(MivSvnCommandLineClientTest, ACertificateAcceptedOnceIsTrustedForTheRetry)
{
    ScriptedHost host;
    host.replies = {Reply{1, {}, "svn: E230001: Server SSL certificate verification failed: issuer is not trusted\n"},
                    Reply{0, "At revision 3.\n", {}}};
    MivSvnCommandLineClient client(&host);
    auto answers = std::make_shared<Answers>();
    client.setAuthDelegate(answers);
    EXPECT_TRUE(client.update(QStringLiteral("/wc"), -1, false, -1).isNull());
    EXPECT_EQ(answers->certificateQuestions, 1);
    ASSERT_EQ(host.calls.size(), 2u);
    // The 8 that Answers accepts is Subversion's bit for an unknown authority, which its command
    // line spells unknown-ca.
    EXPECT_TRUE(host.calls[1].arguments.contains(QStringLiteral("--trust-server-cert-failures=unknown-ca")));
}

// Warnings on standard error never enter the parsed XML; a failure's text
// is svn's message without its prefix, codes kept.
TEST(MivSvnCommandLineClientTest, StatusReadsOnlyStandardOutput)
{
    ScriptedHost host;
    host.replies = {Reply{0,
                          "<?xml version=\"1.0\"?><status><target path=\"/wc\"><entry path=\"/wc/a\"><wc-status "
                          "item=\"modified\" props=\"none\"/></entry><entry path=\"/wc\"><wc-status item=\"normal\" "
                          "props=\"none\"/></entry></target></status>",
                          "svn: warning: W155010: something\n"},
                    Reply{1, {}, "svn: E155007: '/x' is not a working copy\n"}};
    MivSvnCommandLineClient client(&host);
    QList<ISvnStatusPtr> records;
    EXPECT_TRUE(client.status(QStringLiteral("/wc/"), false, false, records).isNull());
    ASSERT_EQ(records.size(), 2);
    // The XML names /wc/a before /wc, yet the folder's own record comes out first; reducing a
    // folder to one badge relies on that order.
    EXPECT_EQ(records[0]->path(), QStringLiteral("/wc"));
    EXPECT_TRUE(host.calls[0].arguments.contains(QStringLiteral("immediates")));
    records.clear();
    EXPECT_EQ(client.status(QStringLiteral("/x"), true, false, records),
              QStringLiteral("E155007: '/x' is not a working copy"));
    EXPECT_TRUE(host.calls[1].arguments.contains(QStringLiteral("infinity")));
}

TEST(MivSvnCommandLineClientTest, CancelEndsTheRunningSvn)
{
    class Cancelling : public ISvnClientDelegate
    {
    public:
        // False on the first two polls and true on the third, so a count of 3 at the end also
        // shows that polling stops once the answer was yes.
        bool cancel() override { return ++polls > 2; }
        int polls = 0;
    };
    ScriptedHost host;
    Reply endless;
    endless.runsForever = true;
    host.replies = {endless};
    MivSvnCommandLineClient client(&host);
    auto delegate = std::make_shared<Cancelling>();
    client.setDelegate(delegate);
    const QString error = client.checkout(QStringLiteral("/wc"), QStringLiteral("file:///r"), 3, false, -1);
    // The scripted exit code is 0, so the error has to come from the cancelling and not from the
    // exit status.
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(host.terminated);
    EXPECT_EQ(delegate->polls, 3);
}

} // namespace
