// The client's questions, asked from its worker while the GUI thread runs
// the real dialogs, answered by a responder.
#include "FileData/keyring/Keyring.h"
#include "app/plugins/vcs/MivSvnAuthPrompts.h"
#include "app/plugins/vcs/MivSvnCertificateTrustWindowController.h"
#include "platform/KeyringFileStore.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <future>

namespace {

// Runs the call on a worker, as the client does, and turns the GUI loop
// until it answers.
template <typename Call>
auto onWorker(Call call)
{
    auto future = std::async(std::launch::async, call);
    EXPECT_TRUE(
        mivtest::waitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return future.get();
}

class MivSvnPromptsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_keyring = std::make_shared<Keyring>(std::make_shared<plat::KeyringFileStore>(m_dir.path()));
        m_prompts = std::make_shared<MivSvnAuthPrompts>(m_keyring);
    }

    IAuthDataPtr record(const QString& user, const QString& password, bool remember)
    {
        IAuthDataPtr data = m_prompts->createAuthDataObject();
        data->setRealm(QStringLiteral("<https://svn.example:443> Repo"));
        data->setUser(user);
        data->setPassword(password);
        data->setRememberPassword(remember);
        return data;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<Keyring> m_keyring;
    std::shared_ptr<MivSvnAuthPrompts> m_prompts;
};

TEST_F(MivSvnPromptsTest, CredentialsFromTheKeyringOrTheDialog)
{
    mivtest::PresetAlertResponder responder;
    // Cancel answers no and leaves the record as it was.
    responder.reject();
    IAuthDataPtr data = record(QStringLiteral("ann"), QStringLiteral("old"), false);
    EXPECT_FALSE(onWorker([&] { return m_prompts->simplePrompt(data, QString()); }));
    EXPECT_EQ(data->password(), QStringLiteral("old"));

    // OK keeps the fields as they stand, empty ones too.
    responder.pressButtonTitled(QStringLiteral("OK"));
    data = record(QString(), QString(), false);
    EXPECT_TRUE(onWorker([&] { return m_prompts->usernamePrompt(data, QString()); }));
    EXPECT_TRUE(data->user().isEmpty());
    EXPECT_TRUE(data->password().isEmpty());

    // A password to remember goes to the keyring once; the next prompt
    // for that realm and user finds it without a dialog.
    responder.pressButtonTitled(QStringLiteral("OK"));
    data = record(QStringLiteral("ann"), QStringLiteral("secret"), true);
    EXPECT_TRUE(onWorker([&] { return m_prompts->simplePrompt(data, QString()); }));
    EXPECT_EQ(m_keyring->genericPasswordForService(data->realm(), QStringLiteral("ann")), QStringLiteral("secret"));
    const auto shown = responder.seen().size();
    data = record(QStringLiteral("ann"), QString(), false);
    EXPECT_TRUE(onWorker([&] { return m_prompts->simplePrompt(data, QString()); }));
    EXPECT_EQ(data->password(), QStringLiteral("secret"));
    EXPECT_EQ(responder.seen().size(), shown);
    EXPECT_EQ(responder.unused(), 0);
}

TEST_F(MivSvnPromptsTest, ACertificateThatMayNotBeKeptIsTrustedForNowOnly)
{
    MivSvnServerCertInfo info;
    info.hostname = QStringLiteral("svn.example");
    info.realm = QStringLiteral("line\nbreak");
    info.issuer_dname = QStringLiteral("<b>Issuer</b>");
    info.maySave = false;
    {
        MivSvnCertificateTrustWindowController dialog;
        dialog.setInfo(info);
        dialog.window();
        EXPECT_FALSE(dialog.permanentButton()->isEnabled());
        // Server texts are plain text, their control characters visible.
        bool sawIssuer = false;
        for (const QLabel* label : dialog.window()->findChildren<QLabel*>()) {
            EXPECT_FALSE(label->text().contains(QLatin1Char('\n')));
            if (label->text() == QLatin1String("<b>Issuer</b>")) {
                sawIssuer = true;
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
        }
        EXPECT_TRUE(sawIssuer);
    }

    mivtest::PresetAlertResponder responder;
    responder.pressButtonTitled(QStringLiteral("Accept Permanently"));
    responder.pressButtonTitled(QStringLiteral("Accept Temporarily"));
    responder.reject();
    info.maySave = true;
    const auto kept = onWorker([&] { return m_prompts->serverTrustPromptForCert(info, QString()); });
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->maySave());
    EXPECT_EQ(kept->acceptedFailures(), 8u);
    const auto now = onWorker([&] { return m_prompts->serverTrustPromptForCert(info, QString()); });
    ASSERT_TRUE(now);
    EXPECT_FALSE(now->maySave());
    EXPECT_FALSE(onWorker([&] { return m_prompts->serverTrustPromptForCert(info, QString()); }));
}

} // namespace
