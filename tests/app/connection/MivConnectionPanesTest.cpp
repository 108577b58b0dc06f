#include "app/connection/ConnectionTestSupport.h"

#include "FileData/MivConnectionDescriptor.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/keyring/Keyring.h"
#include "app/connection/MivAfpViewController.h"
#include "app/connection/MivFtpViewController.h"
#include "app/connection/MivSambaViewController.h"
#include "app/connection/MivSftpViewController.h"
#include "app/connection/MivWebDAVViewController.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivEncodingWindowController.h"
#include "app/settings/MivContext.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using connectiontest::control;
using connectiontest::entries;
using connectiontest::settled;

enum class Kind { Sftp, Ftp, Samba, Afp, WebDAV };

std::unique_ptr<MivConnectionViewController> makePane(Kind kind)
{
    switch (kind) {
    case Kind::Sftp:
        return std::make_unique<MivSftpViewController>();
    case Kind::Ftp:
        return std::make_unique<MivFtpViewController>();
    case Kind::Samba:
        return std::make_unique<MivSambaViewController>();
    case Kind::Afp:
        return std::make_unique<MivAfpViewController>();
    case Kind::WebDAV:
        return std::make_unique<MivWebDAVViewController>();
    }
    return nullptr;
}

// The fields every pane has, whatever it calls them.
struct Form
{
    QLineEdit* host = nullptr;
    QLineEdit* user = nullptr;
    QLineEdit* password = nullptr;
    QLineEdit* path = nullptr;
    QSpinBox* port = nullptr;
};

Form formOf(MivConnectionViewController& pane, Kind kind)
{
    QWidget* view = pane.view();
    if (kind == Kind::Samba || kind == Kind::Afp)
        return {control(view, "serverText"), control(view, "userText"), control(view, "passwdText"),
                control(view, "sharePathText"), nullptr};
    return {control(view, "hostField"), control(view, "userField"), control(view, "passwordField"),
            control(view, "pathField"), control<QSpinBox>(view, "portField")};
}

QString urlText(const MivServiceDataPtr& record)
{
    return record ? record->toURL().toString(QUrl::FullyEncoded) : QStringLiteral("(none)");
}

QStringList optionsOf(const MivServiceDataPtr& record)
{
    const MivConnectionDescriptorPtr options = record ? record->descriptor() : nullptr;
    return options ? entries(options->toMap()) : QStringList();
}

QString defaultKey() { return MivSftpViewController::defaultFilePath(); }

class ConnectionPanesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        MivFileDataManager::registerHooks();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        // The keyring outlives the test: later tests must not find these.
        for (const QUrl& url : m_kept)
            Keyring::sharedKeyring()->removePasswordForURL(url);
        MivSftpViewController::setKeyFileChooser({});
        MivContext::resetForTesting();
    }

    bool keepPassword(const char* url)
    {
        m_kept.append(QUrl(QString::fromLatin1(url)));
        return Keyring::sharedKeyring()->updatePasswordForURL(m_kept.constLast());
    }

    QVariantMap dict() const { return MivContext::context()->dict(); }
    void saveSetting(const char* key, const QVariant& value)
    {
        MivContext::context()->setDictObject(value, QString::fromLatin1(key));
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    mivtest::PresetAlertResponder alerts;
    QTemporaryDir m_dir;
    QList<QUrl> m_kept;
};

// --- The record of the fields --------------------------------------------------

// What each pane makes of what was typed: the server always trimmed, the
// path trimmed by the FTP pane only, the secure boxes switching the scheme
// and never the port, a cleared port field keeping the last port, and the
// options each back-end reads.
TEST_F(ConnectionPanesTest, EachPaneBuildsItsRecordFromTheFields)
{
    struct Case
    {
        const char* what;
        Kind kind;
        std::function<void(MivConnectionViewController&, const Form&)> type;
        QString url;
        QStringList options;
        QString domain = QStringLiteral("");
    };
    const auto key = QStringLiteral("keys_path=") + defaultKey();
    const Case cases[] = {
        {"SFTP: server trimmed, path as typed",
         Kind::Sftp,
         [](MivConnectionViewController&, const Form& f) {
             f.host->setText(QStringLiteral("  ssh.test \n"));
             f.user->setText(QStringLiteral("me"));
             f.path->setText(QStringLiteral("/home/a b "));
         },
         QStringLiteral("ssh://me@ssh.test:22/home/a%20b%20"),
         {key}},
        {"FTP: server and path trimmed, secure box gives ftps on port 21",
         Kind::Ftp,
         [](MivConnectionViewController& pane, const Form& f) {
             f.host->setText(QStringLiteral("\tftp.test \r\n"));
             f.path->setText(QStringLiteral("  /pub  "));
             control<QCheckBox>(pane.view(), "secureConnection")->setChecked(true);
         },
         QStringLiteral("ftps://ftp.test:21/pub"),
         {"encoding=5", "log_info=1", "mode=1"}},
        {"FTP: mode, log and encoding as chosen",
         Kind::Ftp,
         [](MivConnectionViewController& pane, const Form& f) {
             auto& ftp = static_cast<MivFtpViewController&>(pane);
             f.host->setText(QStringLiteral("ftp.test"));
             ftp.modeField()->button(MivFtpViewController::kModePasvOnly)->setChecked(true);
             ftp.logInfo2Transcript()->setChecked(false);
             ftp.encodingButton()->setCurrentIndex(ftp.encodingButton()->findData(QVariant::fromValue(quint64(4))));
         },
         QStringLiteral("ftp://ftp.test:21"),
         {"encoding=4", "log_info=0", "mode=3"}},
        {"FTP: a cleared port field keeps the last port",
         Kind::Ftp,
         [](MivConnectionViewController&, const Form& f) {
             f.host->setText(QStringLiteral("ftp.test"));
             f.port->setValue(2121);
             f.port->findChild<QLineEdit*>()->clear();
         },
         QStringLiteral("ftp://ftp.test:2121"),
         {"encoding=5", "log_info=1", "mode=1"}},
        {"WebDAV: secure box gives https, the port stays 80",
         Kind::WebDAV,
         [](MivConnectionViewController& pane, const Form& f) {
             f.host->setText(QStringLiteral(" dav.test"));
             f.path->setText(QStringLiteral(" /d"));
             control<QCheckBox>(pane.view(), "secureConnection")->setChecked(true);
         },
         QStringLiteral("https://dav.test:80/%20/d"),
         {}},
        {"Samba: the domain goes into the net service, port 445",
         Kind::Samba,
         [](MivConnectionViewController& pane, const Form& f) {
             f.host->setText(QStringLiteral("nas.test"));
             f.user->setText(QStringLiteral("u"));
             f.path->setText(QStringLiteral("/share"));
             control(pane.view(), "domainText")->setText(QStringLiteral("WORK"));
         },
         QStringLiteral("smb://u@nas.test:445/share"),
         {},
         QStringLiteral("WORK")},
        {"AFP: port 548",
         Kind::Afp,
         [](MivConnectionViewController&, const Form& f) {
             f.host->setText(QStringLiteral("mac.test"));
             f.path->setText(QStringLiteral("/vol"));
         },
         QStringLiteral("afp://mac.test:548/vol"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto pane = makePane(c.kind);
        const Form form = formOf(*pane, c.kind);
        c.type(*pane, form);
        const MivServiceDataPtr record = pane->serviceData();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(urlText(record), c.url);
        EXPECT_EQ(optionsOf(record), c.options);
        EXPECT_EQ(record->service().domain, c.domain);
    }
    EXPECT_TRUE(alerts.seen().empty());
}

// The SFTP time-out goes in only as a positive whole number; the key path
// always goes in, also when empty.
TEST_F(ConnectionPanesTest, SftpOptionsTakeOnlyAPositiveTimeOut)
{
    const std::pair<const char*, QStringList> cases[] = {
        {"45", {"keys_path=", "timeout=45"}},
        {"0", {"keys_path="}},
        {"", {"keys_path="}},
        {"-5", {"keys_path="}},
        {"12abc", {"keys_path="}},
        {"99999999999999999999", {"keys_path="}},
    };
    for (const auto& [timeout, options] : cases) {
        SCOPED_TRACE(timeout);
        MivSftpViewController pane;
        pane.hostField()->setText(QStringLiteral("ssh.test"));
        pane.keysPathField()->clear();
        pane.timeoutField()->setText(QString::fromLatin1(timeout));
        EXPECT_EQ(optionsOf(pane.serviceData()), options);
    }
}

// A definition that makes no URL, or a URL of another server than the one
// typed, is told to the user and gives no record; the pane stays usable.
TEST_F(ConnectionPanesTest, AnInvalidDefinitionIsToldAndGivesNoRecord)
{
    const QString hosts[] = {
        QStringLiteral("two words"),
        QStringLiteral("a/b"),
        QStringLiteral("user@host"),
        QStringLiteral("host?x"),
        QStringLiteral("host#x"),
        QStringLiteral("h:99"),
        QStringLiteral(""),
        QStringLiteral(" \n "),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
        QStringLiteral("a\nb"),
        QString(100 * 1024, QLatin1Char('h')),
    };
    MivFtpViewController pane;
    for (const QString& host : hosts) {
        SCOPED_TRACE(host.left(40).toStdString());
        alerts.pressButton(0);
        const size_t shown = alerts.seen().size();
        pane.hostField()->setText(host);
        EXPECT_EQ(pane.serviceData(), nullptr);
        ASSERT_EQ(alerts.seen().size(), shown + 1);
        EXPECT_TRUE(alerts.seen().back().texts.contains(QStringLiteral("Incorrect connection definition data.")));
    }
    // Huge fields elsewhere are the server's business, not the form's.
    pane.hostField()->setText(QStringLiteral("ftp.test"));
    pane.userField()->setText(QString(100 * 1024, QLatin1Char('u')));
    pane.pathField()->setText(QLatin1Char('/') + QString(100 * 1024, QLatin1Char('p')));
    const MivServiceDataPtr record = pane.serviceData();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->toURL().host(), QStringLiteral("ftp.test"));
    EXPECT_EQ(record->user(), pane.userField()->text());
}

// Ports come from 1...65535 only: a value from elsewhere outside it keeps
// the one before.
TEST_F(ConnectionPanesTest, PortsOutsideSixteenBitsKeepThePreviousPort)
{
    MivFtpViewController pane;
    for (const qint64 port : {qint64(0), qint64(-1), qint64(65536), qint64(1) << 40}) {
        pane.setPortValue(port);
        EXPECT_EQ(pane.portValue(), 21) << port;
    }
    pane.setPortValue(65535);
    EXPECT_EQ(pane.portValue(), 65535);
    EXPECT_EQ(pane.portField()->value(), 65535);
}

// --- The settings' store ----------------------------------------------------------

// Every pane writes exactly its keys, never the password, and a fresh pane
// reads the same fields back.
TEST_F(ConnectionPanesTest, SavedFieldsComeBackAndNoPasswordIsSaved)
{
    struct Case
    {
        Kind kind;
        QStringList keys;
    };
    const Case cases[] = {
        {Kind::Sftp, {"sftp_host", "sftp_keys_path", "sftp_path", "sftp_port", "sftp_timeout", "sftp_user"}},
        {Kind::Ftp,
         {"ftp_encoding", "ftp_host", "ftp_log_info", "ftp_mode", "ftp_path", "ftp_port", "ftp_secure", "ftp_user"}},
        {Kind::Samba, {"smb_domain", "smb_host", "smb_path", "smb_port", "smb_user"}},
        {Kind::Afp, {"afp_host", "afp_path", "afp_port", "afp_user"}},
        {Kind::WebDAV, {"wdav_host", "wdav_path", "wdav_port", "wdav_secure", "wdav_user"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        MivContext::resetForTesting();
        auto typed = makePane(c.kind);
        const Form form = formOf(*typed, c.kind);
        form.host->setText(QStringLiteral("server.test"));
        form.user->setText(QStringLiteral("someone"));
        form.password->setText(QStringLiteral("pw-not-to-be-saved"));
        form.path->setText(QStringLiteral("/some/where"));
        typed->setPortValue(4242);
        if (auto* sftp = dynamic_cast<MivSftpViewController*>(typed.get())) {
            sftp->timeoutField()->setText(QStringLiteral("17"));
            sftp->keysPathField()->setText(QStringLiteral("/keys/id_ed25519"));
        } else if (auto* ftp = dynamic_cast<MivFtpViewController*>(typed.get())) {
            ftp->modeField()->button(MivFtpViewController::kModePortOnly)->setChecked(true);
            ftp->secureConnection()->setChecked(true);
            ftp->logInfo2Transcript()->setChecked(false);
            ftp->encodingButton()->setupEncoding(12, false);
        } else if (auto* smb = dynamic_cast<MivSambaViewController*>(typed.get())) {
            smb->domainText()->setText(QStringLiteral("WORK"));
        } else if (auto* dav = dynamic_cast<MivWebDAVViewController*>(typed.get())) {
            dav->secureConnection()->setChecked(true);
        }
        const QVariantMap before = dict();
        typed->saveState();

        const QVariantMap saved = dict();
        QStringList keys;
        for (const QString& key : saved.keys()) {
            if (!before.contains(key))
                keys << key;
        }
        EXPECT_EQ(keys, c.keys);
        for (const QString& line : entries(saved))
            EXPECT_FALSE(line.contains(QStringLiteral("pw-not-to-be-saved"))) << line.toStdString();

        auto read = makePane(c.kind);
        read->loadState();
        ASSERT_TRUE(settled(*read));
        const Form back = formOf(*read, c.kind);
        EXPECT_EQ(back.host->text(), QStringLiteral("server.test"));
        EXPECT_EQ(back.user->text(), QStringLiteral("someone"));
        EXPECT_EQ(back.path->text(), QStringLiteral("/some/where"));
        EXPECT_EQ(back.password->text(), QStringLiteral(""));
        EXPECT_EQ(read->portValue(), 4242);
        if (auto* sftp = dynamic_cast<MivSftpViewController*>(read.get())) {
            EXPECT_EQ(sftp->timeoutField()->text(), QStringLiteral("17"));
            EXPECT_EQ(sftp->keysPathField()->text(), QStringLiteral("/keys/id_ed25519"));
        } else if (auto* ftp = dynamic_cast<MivFtpViewController*>(read.get())) {
            EXPECT_EQ(ftp->selectedMode(), MivFtpViewController::kModePortOnly);
            EXPECT_TRUE(ftp->secureConnection()->isChecked());
            EXPECT_FALSE(ftp->logInfo2Transcript()->isChecked());
            EXPECT_EQ(ftp->encodingButton()->selectedEncoding(), 12u);
            // A saved encoding comes back without "(Undefined)".
            EXPECT_EQ(ftp->encodingButton()->findData(QVariant::fromValue(MivEncodingComboCell::kUndefinedEncoding)),
                      -1);
        } else if (auto* smb = dynamic_cast<MivSambaViewController*>(read.get())) {
            EXPECT_EQ(smb->domainText()->text(), QStringLiteral("WORK"));
        } else if (auto* dav = dynamic_cast<MivWebDAVViewController*>(read.get())) {
            EXPECT_TRUE(dav->secureConnection()->isChecked());
        }
    }
    EXPECT_TRUE(alerts.seen().empty());
}

// Stored values of the wrong kind (another program's, an old archive's)
// are as if absent: every control keeps its default.
TEST_F(ConnectionPanesTest, SavedValuesOfTheWrongKindLeaveTheDefaults)
{
    saveSetting("ftp_host", 42);
    saveSetting("ftp_port", QStringLiteral("2121"));
    saveSetting("ftp_mode", QVariantList{3});
    saveSetting("ftp_secure", QStringLiteral("yes"));
    saveSetting("ftp_log_info", QVariantMap());
    saveSetting("ftp_encoding", QStringLiteral("UTF-8"));
    saveSetting("sftp_port", 70000);
    saveSetting("sftp_timeout", QStringLiteral("12abc"));
    saveSetting("sftp_keys_path", 7);
    saveSetting("wdav_secure", QVariantList());
    saveSetting("smb_domain", 3);
    saveSetting("ftp_user", QByteArray("me"));

    MivFtpViewController ftp;
    ftp.loadState();
    EXPECT_EQ(ftp.hostField()->text(), QStringLiteral(""));
    EXPECT_EQ(ftp.userField()->text(), QStringLiteral(""));
    EXPECT_EQ(ftp.portValue(), 21);
    EXPECT_EQ(ftp.selectedMode(), MivFtpViewController::kModePassive);
    EXPECT_FALSE(ftp.secureConnection()->isChecked());
    EXPECT_TRUE(ftp.logInfo2Transcript()->isChecked());
    EXPECT_EQ(ftp.encodingButton()->selectedEncoding(), MivFtpViewController::kDefaultEncoding);
    MivSftpViewController sftp;
    sftp.loadState();
    EXPECT_EQ(sftp.portValue(), 22);
    EXPECT_EQ(sftp.timeoutField()->text(), QStringLiteral(""));
    EXPECT_EQ(sftp.keysPathField()->text(), defaultKey());
    MivWebDAVViewController dav;
    dav.loadState();
    EXPECT_FALSE(dav.secureConnection()->isChecked());
    MivSambaViewController smb;
    smb.loadState();
    EXPECT_EQ(smb.domainText()->text(), QStringLiteral(""));
    EXPECT_TRUE(alerts.seen().empty());
}

// A saved server that makes no URL is told when the values load (the
// password look-up needs the record); an empty one is not.
TEST_F(ConnectionPanesTest, LoadingASavedServerThatMakesNoUrlTellsIt)
{
    MivFtpViewController untouched;
    untouched.loadState();
    EXPECT_TRUE(alerts.seen().empty());

    saveSetting("ftp_host", QStringLiteral("bad host"));
    alerts.pressButton(0);
    MivFtpViewController pane;
    pane.loadState();
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_TRUE(alerts.seen().front().texts.contains(QStringLiteral("Incorrect connection definition data.")));
    EXPECT_EQ(pane.hostField()->text(), QStringLiteral("bad host"));
}

// The kept password fills the field once the keyring answered; what the
// user typed meanwhile stays.
TEST_F(ConnectionPanesTest, TheKeyringFillsThePasswordUnlessTheUserTyped)
{
    ASSERT_TRUE(keepPassword("ftp://me:kept@kc.test:2121/pub"));
    saveSetting("ftp_host", QStringLiteral("kc.test"));
    saveSetting("ftp_user", QStringLiteral("me"));
    saveSetting("ftp_port", 2121);
    saveSetting("ftp_path", QStringLiteral("/pub"));

    MivFtpViewController filled;
    filled.loadState();
    ASSERT_TRUE(settled(filled));
    EXPECT_EQ(filled.passwordField()->text(), QStringLiteral("kept"));

    MivFtpViewController typed;
    typed.loadState();
    // The answer is posted to this thread: typing now comes first.
    QTest::keyClicks(typed.passwordField(), QStringLiteral("mine"));
    ASSERT_TRUE(settled(typed));
    EXPECT_EQ(typed.passwordField()->text(), QStringLiteral("mine"));
}

// --- Filling from a place ---------------------------------------------------------

// The edit road fills each pane from the place's record: server, user,
// path, port and the scheme's secure box; the options of the FTP and SFTP
// back-ends; the password kept for the URL with its port.
TEST_F(ConnectionPanesTest, EachPaneShowsThePlaceItEdits)
{
    ASSERT_TRUE(keepPassword("ftps://me:kept@ftp.test:990/pub"));
    auto ftps =
        MivServiceData::serviceDataForURL(QUrl(QStringLiteral("ftps://me@ftp.test:990/pub")), QStringLiteral(""));
    ftps->setDescriptor(std::make_shared<MivConnectionDescriptor>(
        QVariantMap{{QStringLiteral("mode"), 2}, {QStringLiteral("encoding"), QVariant::fromValue(quint64(4))}}));
    MivFtpViewController ftp;
    ftp.setData(ftps);
    ASSERT_TRUE(settled(ftp));
    EXPECT_EQ(ftp.hostField()->text(), QStringLiteral("ftp.test"));
    EXPECT_EQ(ftp.userField()->text(), QStringLiteral("me"));
    EXPECT_EQ(ftp.pathField()->text(), QStringLiteral("/pub"));
    EXPECT_EQ(ftp.portValue(), 990);
    EXPECT_EQ(ftp.passwordField()->text(), QStringLiteral("kept"));
    EXPECT_TRUE(ftp.secureConnection()->isChecked());
    EXPECT_EQ(ftp.selectedMode(), MivFtpViewController::kModeActive);
    EXPECT_EQ(ftp.encodingButton()->selectedEncoding(), 4u);
    EXPECT_EQ(ftp.encodingButton()->findData(QVariant::fromValue(MivEncodingComboCell::kUndefinedEncoding)), -1);
    // A place saved without the log option shows it off; a new form has it on.
    EXPECT_FALSE(ftp.logInfo2Transcript()->isChecked());
    EXPECT_TRUE(MivFtpViewController().logInfo2Transcript()->isChecked());

    // Plain FTP, no port in the URL: the box goes off, the default port stays.
    ftp.setData(MivServiceData::serviceDataForURL(QUrl(QStringLiteral("ftp://other.test/")), QStringLiteral("")));
    ASSERT_TRUE(settled(ftp));
    EXPECT_FALSE(ftp.secureConnection()->isChecked());
    EXPECT_EQ(ftp.userField()->text(), QStringLiteral(""));
    EXPECT_EQ(ftp.passwordField()->text(), QStringLiteral(""));
    EXPECT_EQ(ftp.portValue(), 990);

    MivWebDAVViewController dav;
    dav.setData(MivServiceData::serviceDataForURL(QUrl(QStringLiteral("https://dav.test:8443/d")), QStringLiteral("")));
    EXPECT_TRUE(dav.secureConnection()->isChecked());
    EXPECT_EQ(dav.portField()->value(), 8443);

    MivSambaViewController smb;
    smb.setData(
        MivServiceData::serviceDataForURL(QUrl(QStringLiteral("smb://u@nas.test/share")), QStringLiteral("WORK")));
    EXPECT_EQ(smb.serverText()->text(), QStringLiteral("nas.test"));
    EXPECT_EQ(smb.sharePathText()->text(), QStringLiteral("/share"));
    EXPECT_EQ(smb.domainText()->text(), QStringLiteral("WORK"));
    EXPECT_EQ(smb.portValue(), 445);

    MivAfpViewController afp;
    afp.setData(MivServiceData::serviceDataForURL(QUrl(QStringLiteral("afp://mac.test:5480/vol")), QStringLiteral("")));
    EXPECT_EQ(afp.serverText()->text(), QStringLiteral("mac.test"));
    EXPECT_EQ(afp.portValue(), 5480);
    ASSERT_TRUE(settled(dav) && settled(smb) && settled(afp));
}

// A saved key folder shows "id_rsa" inside it; a key that is gone shows the
// default key; the time-out the place was saved with, else 60.
TEST_F(ConnectionPanesTest, TheSftpPaneShowsTheKeyAndTimeOutOfThePlace)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("keys"))));
    QFile file(path(QStringLiteral("id_ed25519")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case
    {
        const char* what;
        QVariantMap options;
        QString key;
        QString timeout;
    };
    const Case cases[] = {
        {"a folder",
         {{"keys_path", path(QStringLiteral("keys"))}, {"timeout", 30}},
         path(QStringLiteral("keys/id_rsa")),
         QStringLiteral("30")},
        {"a file",
         {{"keys_path", path(QStringLiteral("id_ed25519"))}},
         path(QStringLiteral("id_ed25519")),
         QStringLiteral("60")},
        {"a key that is gone", {{"keys_path", path(QStringLiteral("gone"))}}, defaultKey(), QStringLiteral("60")},
        {"no options", {}, defaultKey(), QStringLiteral("60")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto record =
            MivServiceData::serviceDataForURL(QUrl(QStringLiteral("ssh://me@ssh.test:2222/home")), QStringLiteral(""));
        if (!c.options.isEmpty())
            record->setDescriptor(std::make_shared<MivConnectionDescriptor>(c.options));
        MivSftpViewController pane;
        pane.timeoutField()->setText(QStringLiteral("5"));
        pane.setData(record);
        ASSERT_TRUE(settled(pane));
        EXPECT_EQ(pane.keysPathField()->text(), c.key);
        EXPECT_EQ(pane.timeoutField()->text(), c.timeout);
        EXPECT_EQ(pane.portValue(), 2222);
        EXPECT_EQ(pane.pathField()->text(), QStringLiteral("/home"));
    }
}

// The key button: the chooser starts at the key field's file and its
// choice replaces the field; the button is pressed only while it runs.
TEST_F(ConnectionPanesTest, TheKeyButtonChoosesAFile)
{
    MivSftpViewController pane;
    QUrl startedAt;
    bool pressedMeanwhile = false;
    MivSftpViewController::setKeyFileChooser([&](QWidget*, const QUrl& start) {
        startedAt = start;
        pressedMeanwhile = pane.keysPathSelector()->isChecked();
        return QStringLiteral("/chosen/key");
    });
    pane.keysPathSelector()->click();
    EXPECT_EQ(startedAt, plat::Path::toFileQUrl(defaultKey()));
    EXPECT_TRUE(pressedMeanwhile);
    EXPECT_FALSE(pane.keysPathSelector()->isChecked());
    EXPECT_EQ(pane.keysPathField()->text(), QStringLiteral("/chosen/key"));

    MivSftpViewController::setKeyFileChooser([](QWidget*, const QUrl&) { return QString(); });
    pane.keysPathSelector()->click();
    EXPECT_EQ(pane.keysPathField()->text(), QStringLiteral("/chosen/key"));
}

// --- The encoding pop-up ------------------------------------------------------------

// "(Undefined)" first when asked for, the encodings, the one asked for when
// it is not among them, a separator and "Other ..." that posts the
// chooser's notification.
TEST_F(ConnectionPanesTest, TheEncodingPopUpListsItsChoices)
{
    MivEncodingComboCell cell;
    cell.setupEncoding(5, true);
    EXPECT_EQ(cell.itemText(0), QStringLiteral("(Undefined)"));
    EXPECT_EQ(cell.itemData(0).value<quint64>(), MivEncodingComboCell::kUndefinedEncoding);
    EXPECT_EQ(cell.selectedEncoding(), 5u);
    EXPECT_EQ(cell.itemText(cell.count() - 1), QStringLiteral("Other ..."));
    EXPECT_TRUE(cell.model()->flags(cell.model()->index(cell.count() - 1, 0)) & Qt::ItemIsEnabled);
    EXPECT_EQ(cell.count(), 1 + MivEncodingComboCell::enabledEncodings().size() + 2);

    // Shift_JIS is not among the defaults: it gets an item of its own.
    cell.setupEncoding(8, false);
    EXPECT_EQ(cell.findData(QVariant::fromValue(MivEncodingComboCell::kUndefinedEncoding)), -1);
    EXPECT_EQ(cell.selectedEncoding(), 8u);
    EXPECT_EQ(cell.count(), MivEncodingComboCell::enabledEncodings().size() + 3);
    // A saved "(Undefined)" stays undefined; an unknown number picks the first.
    cell.setupEncoding(MivEncodingComboCell::kUndefinedEncoding, false);
    EXPECT_EQ(cell.selectedEncoding(), MivEncodingComboCell::kUndefinedEncoding);
    cell.setupEncoding(0xDEAD, false);
    EXPECT_EQ(cell.currentIndex(), 0);

    MivFtpViewController one;
    int posts = 0;
    const auto token = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksEncodingSelectionPanelShowNotification), nullptr, [&](const plat::Notification& n) {
            ++posts;
            EXPECT_EQ(n.object, one.encodingButton());
        });
    // The pane answers with its chooser, dismissed here.
    alerts.reject();
    one.encodingButton()->showCustomizationPanel();
    EXPECT_EQ(posts, 1);
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen().front().windowTitle, QStringLiteral("Text Encodings"));
    EXPECT_TRUE(mivtest::waitUntil([&] { return !one.encodingChooser()->window()->isVisible(); }));

    // The chooser's answer: the encoding selected, "(Undefined)" gone.
    one.didEncodingSelected({{QStringLiteral("Value"), QVariant::fromValue(quint64(30))},
                             {QStringLiteral("Name"), QStringLiteral("Mac OS Roman")}},
                            one.encodingButton());
    EXPECT_EQ(one.encodingButton()->selectedEncoding(), 30u);
    EXPECT_EQ(one.encodingButton()->findData(QVariant::fromValue(MivEncodingComboCell::kUndefinedEncoding)), -1);
}

} // namespace
