#include "app/window/RealSidesWindowFixture.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServerCalls.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/NetFileData/SftpTestSupport.h"
#include "app/filetools/MivGoToPathWindowController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/panel/MivPendingFolderView.h"
#include "app/shell/MivApplication.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "platform/CertificateAuthority.h"
#include "support/FtpTestServer.h"
#include "support/RefusingPort.h"
#include "support/RerunAsNobody.h"
#include "support/SambaShareServer.h"
#include "support/SavedScreenshot.h"
#include "support/SilentServer.h"
#include "support/SshTestServer.h"
#include "support/TestEnvironment.h"
#include "support/WebDavTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Go to Folder with a server's address: the folder opens in the panel
// through the connection a network place makes (the password asked for when
// none is kept), or the sheet stays and says why.

namespace {

using namespace std::chrono_literals;

struct Servers
{
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<mivtest::FtpTestServer> ftp;
    std::unique_ptr<mivtest::FtpTestServer> ftps;
    std::unique_ptr<mivtest::WebDavTestServer> webDav;
    std::unique_ptr<mivtest::SshTestServer> ssh;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class GoToServers : public mivtest::RealSidesWindowFixture
{
protected:
    static void TearDownTestSuite() { s_servers = {}; }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("A"))));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("B"))));
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { presented.push_back(error); });
        ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
        // The test's servers are trusted without a question; passwords are
        // answered from the test's list.
        m_handler = std::make_shared<sftptest::TrustingGuiHandler>();
        MivFileDataHelpers::registerFileDataGuiHandler(m_handler);
        MivApplication::setMainWindow(controller->window());
        if (!s_servers.folder)
            s_servers.folder =
                std::make_unique<QTemporaryDir>(mivtest::TestEnvironment::root() + QStringLiteral("/goto-XXXXXX"));
        focus(left());
    }
    void TearDown() override
    {
        // The places the panels connected are let go of with the window.
        QList<MivFileDataPtr> places;
        for (MivFilesTabViewController* side : {left(), right()}) {
            if (const MivFileDataPtr shown = side->activePanel()->context())
                places << MivFileDataManager::rootData(shown);
        }
        MivApplication::setMainWindow(nullptr);
        RealSidesWindowFixture::TearDown();
        for (const MivFileDataPtr& place : places) {
            if (place)
                place->close();
        }
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    }

    // The plain FTP server the cases share, started by the first that needs it.
    static void startFtp()
    {
        if (s_servers.ftp)
            return;
        QString why;
        s_servers.ftp = mivtest::FtpTestServer::startPyftpdlib(s_servers.folder->filePath(QStringLiteral("ftp")),
                                                               mivtest::FtpTestServer::Options(), &why);
        ASSERT_NE(s_servers.ftp, nullptr) << why.toStdString();
    }
    // The SSH server the cases share; passwords too, for the accounts.
    static void startSsh()
    {
        if (s_servers.ssh)
            return;
        QString why;
        mivtest::SshTestServer::Options options;
        options.passwordAuthentication = true;
        s_servers.ssh =
            mivtest::SshTestServer::start(s_servers.folder->filePath(QStringLiteral("sshd")), options, &why);
        ASSERT_NE(s_servers.ssh, nullptr) << why.toStdString();
    }
    // Root logs in with the key file as ~/.ssh/id_ed25519 until the guard
    // goes: addresses typed in the sheet carry no key of their own.
    [[nodiscard]] static auto homeKey(const QString& keyFile)
    {
        const QString home = QDir::homePath() + QStringLiteral("/.ssh");
        const QString key = home + QStringLiteral("/id_ed25519");
        EXPECT_TRUE(QDir().mkpath(home));
        QFile::remove(key);
        EXPECT_TRUE(QFile::copy(keyFile, key));
        return qScopeGuard([key] { QFile::remove(key); });
    }
    // Opens the sheet, types the address, presses Go and at once Cancel:
    // the sheet is gone before the server answers. The spy reports the
    // abandoned check's end.
    std::unique_ptr<QSignalSpy> goAndCancel(const QString& text)
    {
        controller->goToFolder();
        m_sheet = controller->goToPathController();
        EXPECT_TRUE(m_sheet);
        if (!m_sheet)
            return nullptr;
        EXPECT_TRUE(mivtest::waitUntil([&] { return m_sheet->isWindowLoaded() && m_sheet->window()->isVisible(); }));
        auto resolved = std::make_unique<QSignalSpy>(m_sheet, &MivGoToPathWindowController::resolved);
        m_sheet->pathField()->setText(text);
        m_sheet->controlTextDidChange();
        m_sheet->okAction();
        m_sheet->cancelAction();
        EXPECT_TRUE(mivtest::waitUntil([&] { return !m_sheet->window()->isVisible(); }, 2s));
        return resolved;
    }
    void answerPassword(const QString& user, const QString& password)
    {
        std::lock_guard lock(m_handler->mutex);
        m_handler->answers.push_back({user, password, false, false});
    }
    int prompts() const
    {
        std::lock_guard lock(m_handler->mutex);
        return int(m_handler->prompts.size());
    }

    // Opens the sheet on the left side, types the text (none: keeps what the
    // sheet starts with) and presses Go; whether the sheet ended.
    bool goTo(const std::optional<QString>& text) { return openSheet() && goInSheet(text); }
    // Opens the sheet on the left side.
    bool openSheet()
    {
        focus(left());
        controller->goToFolder();
        m_sheet = controller->goToPathController();
        EXPECT_TRUE(m_sheet);
        if (!m_sheet)
            return false;
        EXPECT_TRUE(mivtest::waitUntil([&] { return m_sheet->isWindowLoaded() && m_sheet->window()->isVisible(); }));
        return m_sheet->window()->isVisible();
    }
    // In the open sheet: types the text (none: keeps what is there) and
    // presses Go; whether the sheet ended.
    bool goInSheet(const std::optional<QString>& text)
    {
        QSignalSpy resolved(m_sheet, &MivGoToPathWindowController::resolved);
        if (text) {
            m_sheet->pathField()->setText(*text);
            m_sheet->controlTextDidChange();
        }
        m_sheet->okAction();
        EXPECT_TRUE(mivtest::waitUntil([&] { return resolved.count() == 1; }, 60s));
        return resolved.count() == 1 && resolved.first().first().toBool();
    }
    // The sheet still up, saying why; closed here.
    QString sheetSays()
    {
        if (!m_sheet || !m_sheet->window()->isVisible())
            return QStringLiteral("<no sheet>");
        const auto* label = m_sheet->window()->findChild<QLabel*>(QStringLiteral("messageLabel"));
        const QString said = label && label->isVisible() ? label->text() : QString();
        m_sheet->cancelAction();
        return said;
    }
    // The left side lists the file, from the server's folder. Waited for
    // before the listing's end: asking for the end re-lists the folder shown,
    // which, asked before the server's listing has begun, would replace it.
    bool leftLists(const QString& name)
    {
        MivFilesViewController* panel = left()->activePanel();
        return mivtest::waitUntil([&] { return lists(panel, name); }, 20s) && listingEnded(panel);
    }
    // The left side shows the server folder holding the name, with the
    // name selected.
    bool leftSelects(const QString& folderName, const QString& name)
    {
        MivFilesViewController* panel = left()->activePanel();
        const bool shown = mivtest::waitUntil(
            [&] {
                const MivFileDataPtr focused = panel->selectedFile();
                return lists(panel, name) && focused && focused->name() == name;
            },
            20s);
        return shown && listingEnded(panel) && showsFolderNamed(folderName) && panel->selectedFile()
               && panel->selectedFile()->name() == name;
    }
    // The left side's folder has the name: its address ends in it.
    bool showsFolderNamed(const QString& folderName) const
    {
        QString shown = shownPath(left());
        while (shown.endsWith(QLatin1Char('/')))
            shown.chop(1);
        return shown.endsWith(QLatin1Char('/') + folderName);
    }
    QString selectedName() const
    {
        const MivFileDataPtr focused = left()->activePanel()->selectedFile();
        return focused ? focused->name() : QString();
    }
    QString presentedText() const
    {
        QStringList texts;
        for (const plat::Error& error : presented)
            texts << error.description();
        return texts.join(QLatin1Char('\n'));
    }

    static Servers s_servers;
    std::shared_ptr<sftptest::TrustingGuiHandler> m_handler;
    MivGoToPathWindowController* m_sheet = nullptr;
    std::vector<plat::Error> presented;
};

Servers GoToServers::s_servers;

TEST_F(GoToServers, FtpAndFtpsAddressesAskForThePasswordAndConnect)
{
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "ftps" : "ftp");
        std::unique_ptr<mivtest::FtpTestServer>& server = tls ? s_servers.ftps : s_servers.ftp;
        if (!server) {
            QString why;
            mivtest::FtpTestServer::Options options;
            options.tls = tls;
            server = mivtest::FtpTestServer::startPyftpdlib(
                s_servers.folder->filePath(tls ? QStringLiteral("ftps") : QStringLiteral("ftp")), options, &why);
            ASSERT_NE(server, nullptr) << why.toStdString();
        }
        ASSERT_TRUE(QDir().mkpath(server->root() + QStringLiteral("/pub")));
        ASSERT_TRUE(writeFile(server->root() + QStringLiteral("/pub/hello.txt"), "hello"));
        const QString scheme = tls ? QStringLiteral("ftps") : QStringLiteral("ftp");
        // The test's own authority signed the server's certificate.
        MivFtpFileData::setCertificateAuthorityFile(tls ? server->caFile() : QString());
        const auto trustNoMore = qScopeGuard([] { MivFtpFileData::setCertificateAuthorityFile(QString()); });
        // No password kept: asked for once.
        answerPassword(QStringLiteral("tester"), QStringLiteral("secret"));
        const int asked = prompts();
        const QUrl address = server->url(scheme, QStringLiteral("tester"), QString(), QStringLiteral("/pub/"));
        if (tls) {
            // The test server's TLS data connections are refused by libcurl
            // (curl itself fails the same listing): the log-in over TLS is
            // what can be seen, and the sheet telling why the folder did not
            // open.
            EXPECT_FALSE(goTo(address.toString()));
            EXPECT_TRUE(sheetSays().startsWith(QStringLiteral("The folder cannot be opened: ")));
            EXPECT_EQ(prompts(), asked + 1);
            const QStringList commands = server->commandLog();
            const auto first = [&commands](const char* word) {
                for (qsizetype i = 0; i < commands.size(); ++i) {
                    if (commands.at(i).startsWith(QLatin1String(word)))
                        return i;
                }
                return qsizetype(-1);
            };
            EXPECT_GE(first("AUTH "), 0) << commands.join(QLatin1Char(' ')).toStdString();
            EXPECT_GT(first("PASS "), first("AUTH ")) << commands.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(shownPath(left()), path(QStringLiteral("A")));
            presented.clear();
            continue;
        }
        ASSERT_TRUE(goTo(address.toString())) << sheetSays().toStdString() << presentedText().toStdString();
        EXPECT_TRUE(leftLists(QStringLiteral("hello.txt")))
            << shownPath(left()).toStdString() << presentedText().toStdString();
        EXPECT_EQ(prompts(), asked + 1);
        EXPECT_TRUE(presented.empty()) << presentedText().toStdString();

        // A folder the server does not have keeps the sheet, told in its
        // one line with the server's own reply, as a missing folder of an
        // SFTP server is.
        const QUrl missing =
            server->url(scheme, QStringLiteral("tester"), QStringLiteral("secret"), QStringLiteral("/pub/nosuch"));
        EXPECT_FALSE(goTo(missing.toString()));
        EXPECT_EQ(sheetSays(), QStringLiteral("The folder cannot be opened: 550 No such file or directory."));
        EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
        EXPECT_TRUE(leftLists(QStringLiteral("hello.txt")));
        presented.clear();
        show(left(), QStringLiteral("A"));
    }
}

// The address of a file the server has opens its folder with the file
// selected, as a local file's path does; the server's listing of the folder
// says what the name is: a folder's name without "/" opens that folder, and a
// name the server does not have keeps the missing-folder line.
TEST_F(GoToServers, AServerFilesAddressOpensItsFolderWithTheFileSelected)
{
    ASSERT_NO_FATAL_FAILURE(startFtp());
    QString why;
    if (!s_servers.webDav)
        s_servers.webDav = mivtest::WebDavTestServer::startApache({}, &why);
    ASSERT_NE(s_servers.webDav, nullptr) << why.toStdString();
    const QString ftpRoot = s_servers.ftp->root();
    ASSERT_TRUE(QDir().mkpath(ftpRoot + QStringLiteral("/files/inner")));
    ASSERT_TRUE(writeFile(ftpRoot + QStringLiteral("/files/notes.txt"), "notes"));
    ASSERT_TRUE(writeFile(ftpRoot + QStringLiteral("/files/a b.txt"), "blank"));
    ASSERT_TRUE(writeFile(ftpRoot + QStringLiteral("/files/inner/deep.txt"), "deep"));
    ASSERT_TRUE(s_servers.webDav->makeFolder(QStringLiteral("dav/files")));
    ASSERT_TRUE(s_servers.webDav->makeFile(QStringLiteral("dav/files/page.txt"), "x"));

    const auto ftp = [](const QString& at) {
        return s_servers.ftp->url(QStringLiteral("ftp"), QStringLiteral("tester"), QString(), at).toString();
    };
    const auto dav = [](const QString& at) {
        return s_servers.webDav->url(at, QStringLiteral("tester"), QString(), false).toString();
    };
    struct Case
    {
        const char* what;
        QString address;
        QString folder;
        QString selected;
    };
    const Case cases[] = {
        {"an FTP file", ftp(QStringLiteral("/files/notes.txt")), QStringLiteral("files"), QStringLiteral("notes.txt")},
        {"an FTP file with a blank", ftp(QStringLiteral("/files/a b.txt")), QStringLiteral("files"),
         QStringLiteral("a b.txt")},
        {"an FTP folder without its slash", ftp(QStringLiteral("/files/inner")), QStringLiteral("inner"),
         QStringLiteral("deep.txt")},
        {"a WebDAV file", dav(QStringLiteral("/dav/files/page.txt")), QStringLiteral("files"),
         QStringLiteral("page.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presented.clear();
        // No password kept: asked for once, though the folder and the name
        // are both looked at.
        answerPassword(QStringLiteral("tester"), QStringLiteral("secret"));
        const int asked = prompts();
        ASSERT_TRUE(goTo(c.address)) << sheetSays().toStdString() << presentedText().toStdString();
        MivFilesViewController* panel = left()->activePanel();
        ASSERT_TRUE(mivtest::waitUntil([&] { return lists(panel, c.selected); }, 20s))
            << shownPath(left()).toStdString() << presentedText().toStdString();
        const bool intoFolder = c.folder == QStringLiteral("inner");
        if (!intoFolder) {
            EXPECT_TRUE(leftSelects(c.folder, c.selected)) << selectedName().toStdString();
        } else {
            EXPECT_TRUE(listingEnded(panel));
            EXPECT_TRUE(showsFolderNamed(c.folder)) << shownPath(left()).toStdString();
        }
        EXPECT_EQ(prompts(), asked + 1);
        EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
        show(left(), QStringLiteral("A"));
    }

    // A name the server does not have: the sheet stays with the folder's
    // line, as for a missing folder.
    const QString missing = s_servers.ftp
                                ->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"),
                                      QStringLiteral("/files/nosuch.txt"))
                                .toString();
    EXPECT_FALSE(goTo(missing));
    EXPECT_EQ(sheetSays(), QStringLiteral("The folder cannot be opened: 550 No such file or directory."));
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
    EXPECT_EQ(shownPath(left()), path(QStringLiteral("A")));
}

// A wrong password brings the prompt back saying that the server refused
// it; the right one then opens the folder.
TEST_F(GoToServers, ARefusedPasswordIsToldWhenThePromptComesBack)
{
    ASSERT_NO_FATAL_FAILURE(startFtp());
    ASSERT_TRUE(QDir().mkpath(s_servers.ftp->root() + QStringLiteral("/refused")));
    ASSERT_TRUE(writeFile(s_servers.ftp->root() + QStringLiteral("/refused/in.txt"), "x"));
    answerPassword(QStringLiteral("tester"), QStringLiteral("wrong"));
    answerPassword(QStringLiteral("tester"), QStringLiteral("secret"));
    const int asked = prompts();
    const QUrl address =
        s_servers.ftp->url(QStringLiteral("ftp"), QStringLiteral("tester"), QString(), QStringLiteral("/refused/"));
    ASSERT_TRUE(goTo(address.toString())) << sheetSays().toStdString() << presentedText().toStdString();
    EXPECT_TRUE(leftLists(QStringLiteral("in.txt"))) << presentedText().toStdString();
    std::lock_guard lock(m_handler->mutex);
    ASSERT_EQ(m_handler->prompts.size(), qsizetype(asked + 2));
    EXPECT_TRUE(m_handler->prompts.at(asked).message.isEmpty()) << "no password was tried before the first";
    EXPECT_EQ(m_handler->prompts.at(asked + 1).password, QStringLiteral("wrong"));
    EXPECT_EQ(m_handler->prompts.at(asked + 1).message,
              QStringLiteral("The server refused the user name or password."));
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
}

// A folder the server refuses after the log-in (550): the password typed
// for it is kept for that server, as for a folder that opened, so the next
// folder, in the same sheet or a new one, logs in with it: nothing is asked
// again and no log-in without it is tried first.
TEST_F(GoToServers, APasswordTypedForARefusedFolderServesTheNextFolders)
{
    mivtest::FtpTestServer::Options options;
    options.cwdReplies.insert(QStringLiteral("private"), "550 Access is denied.\r\n");
    QString why;
    const auto server =
        mivtest::FtpTestServer::startPyftpdlib(s_servers.folder->filePath(QStringLiteral("refusing")), options, &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    ASSERT_TRUE(QDir().mkpath(server->root() + QStringLiteral("/private")));
    ASSERT_TRUE(QDir().mkpath(server->root() + QStringLiteral("/pub")));
    ASSERT_TRUE(writeFile(server->root() + QStringLiteral("/pub/in.txt"), "x"));
    const auto at = [&server](const char* folder) {
        return server->url(QStringLiteral("ftp"), server->user(), QString(), QString::fromLatin1(folder)).toString();
    };
    const auto failedLogIns = [&server] { return server->logText().count(QStringLiteral("failed login")); };
    const QString refused = QStringLiteral("The folder cannot be opened: 550 Access is denied.");

    answerPassword(server->user(), server->password());
    ASSERT_TRUE(openSheet());
    EXPECT_FALSE(goInSheet(at("/private/")));
    ASSERT_EQ(prompts(), 1);
    const qsizetype failedFirst = failedLogIns();
    // The same sheet, another folder.
    ASSERT_TRUE(goInSheet(at("/pub/"))) << sheetSays().toStdString() << presentedText().toStdString();
    EXPECT_TRUE(leftLists(QStringLiteral("in.txt"))) << presentedText().toStdString();
    EXPECT_EQ(prompts(), 1);
    EXPECT_EQ(failedLogIns(), failedFirst) << server->logText().toStdString();
    show(left(), QStringLiteral("A"));

    // A new sheet over a local folder: the refused folder, then another.
    EXPECT_FALSE(goTo(at("/private/")));
    EXPECT_EQ(sheetSays(), refused);
    ASSERT_TRUE(goTo(at("/pub/"))) << sheetSays().toStdString() << presentedText().toStdString();
    EXPECT_TRUE(leftLists(QStringLiteral("in.txt"))) << presentedText().toStdString();
    EXPECT_EQ(prompts(), 1);
    EXPECT_EQ(failedLogIns(), failedFirst) << server->logText().toStdString();
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
}

// A server that takes the connection and never greets: Cancel closes the
// sheet at once, and when the connection gives up later nothing is told
// about the open the user cancelled.
TEST_F(GoToServers, ACancelledOpenEndsSilently)
{
    mivtest::SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    const std::unique_ptr<QSignalSpy> resolved =
        goAndCancel(QStringLiteral("ftp://tester:secret@127.0.0.1:%1/pub/").arg(silent.port()));
    ASSERT_TRUE(resolved);

    // Closing the socket makes the client give up now rather than at its
    // time-out.
    silent.close();
    ASSERT_TRUE(mivtest::waitUntil([&] { return resolved->count() == 1; }, 30s));
    EXPECT_FALSE(resolved->first().first().toBool());
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
    EXPECT_EQ(prompts(), 0);
    EXPECT_EQ(shownPath(left()), path(QStringLiteral("A")));
}

// A server that takes the connection and never answers: while Go to Folder
// waits for it the sheet shows that it is at work, and on which host and
// port; Go, the chooser and the text wait for the answer; Cancel ends the
// sheet at once, whatever the protocol.
TEST_F(GoToServers, ASlowServerShowsTheSheetAtWorkUntilCancelEndsIt)
{
    for (const char* scheme : {"ftp", "sftp", "http"}) {
        SCOPED_TRACE(scheme);
        mivtest::SilentServer silent;
        ASSERT_NE(silent.port(), 0);
        ASSERT_TRUE(openSheet());
        QWidget* sheet = m_sheet->window();
        QSignalSpy resolved(m_sheet, &MivGoToPathWindowController::resolved);
        m_sheet->pathField()->setText(
            QStringLiteral("%1://tester:secret@127.0.0.1:%2/pub/").arg(QLatin1String(scheme)).arg(silent.port()));
        m_sheet->controlTextDidChange();
        EXPECT_TRUE(m_sheet->goButton()->isEnabled());
        m_sheet->okAction();
        EXPECT_FALSE(m_sheet->goButton()->isEnabled());
        EXPECT_FALSE(m_sheet->pathButton()->isEnabled());
        EXPECT_TRUE(m_sheet->pathField()->isReadOnly());
        ASSERT_TRUE(mivtest::waitUntil([&] { return m_sheet->busyRow()->isVisible(); }, 5s));
        EXPECT_EQ(m_sheet->busyLabel()->text(), QStringLiteral("Connecting to 127.0.0.1:%1…").arg(silent.port()));
        EXPECT_TRUE(
            sheet->rect().contains(QRect(m_sheet->busyRow()->mapTo(sheet, QPoint(0, 0)), m_sheet->busyRow()->size())));
        // Return pressed again starts no second check.
        m_sheet->okAction();
        mivtest::saveScreenshot(sheet, QStringLiteral("goto-connecting-%1").arg(QLatin1String(scheme)));
        EXPECT_EQ(resolved.count(), 0);

        m_sheet->cancelAction();
        EXPECT_TRUE(mivtest::waitUntil([&] { return !sheet->isVisible(); }, 2s));
        silent.close();
        ASSERT_TRUE(mivtest::waitUntil([&] { return resolved.count() == 1; }, 30s));
        EXPECT_FALSE(resolved.first().first().toBool());
    }
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
    EXPECT_EQ(prompts(), 0);
    EXPECT_EQ(shownPath(left()), path(QStringLiteral("A")));
}

// A port that refuses: the connection's alert names the host, the port and
// why, and the sheet stays for another try without a second, vaguer word.
TEST_F(GoToServers, AnUnreachableAddressIsToldOnceByItsNamedAlert)
{
    const mivtest::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const struct
    {
        const char* scheme;
        // The alert's words, where the connection names the address.
        QString told;
    } cases[] = {
        {"sftp", QStringLiteral("Cannot connect to host 127.0.0.1 port %1: Connection refused").arg(refusing.port())},
        {"ftp", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        presented.clear();
        EXPECT_FALSE(goTo(
            QStringLiteral("%1://tester:secret@127.0.0.1:%2/x/").arg(QLatin1String(c.scheme)).arg(refusing.port())));
        EXPECT_FALSE(m_sheet->busyRow()->isVisible());
        EXPECT_TRUE(m_sheet->goButton()->isEnabled());
        EXPECT_FALSE(m_sheet->pathField()->isReadOnly());
        EXPECT_EQ(sheetSays(), QString());
        ASSERT_EQ(presented.size(), 1u) << presentedText().toStdString();
        if (!c.told.isEmpty())
            EXPECT_EQ(presented.front().localizedDescription(), c.told) << presentedText().toStdString();
    }
    EXPECT_EQ(shownPath(left()), path(QStringLiteral("A")));
}

// One sheet, one try after another: its height follows its line, so a
// short reply after a long one leaves no empty band, and a new text, which
// hides the line, gives back its room.
TEST_F(GoToServers, TheSheetShrinksBackWhenTheNextLineIsShorter)
{
    mivtest::FtpTestServer::Options options;
    options.cwdReplies.insert(QStringLiteral("long"),
                              "550 " + QByteArray("This folder is private to its owner. ").repeated(8) + "\r\n");
    options.cwdReplies.insert(QStringLiteral("short"), "550 No access.\r\n");
    QString why;
    const auto server =
        mivtest::FtpTestServer::startPyftpdlib(s_servers.folder->filePath(QStringLiteral("shrink")), options, &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    const auto address = [&](const char* folder) {
        return server
            ->url(QStringLiteral("ftp"), server->user(), server->password(), QStringLiteral("/%1/").arg(folder))
            .toString();
    };
    ASSERT_TRUE(openSheet());
    QWidget* sheet = m_sheet->window();
    const auto* label = sheet->findChild<QLabel*>(QStringLiteral("messageLabel"));
    ASSERT_TRUE(label);
    // Laid out as the user sees it.
    const auto settled = [&] {
        return mivtest::waitUntil(
            [&] { return !label->isVisible() || label->height() >= label->heightForWidth(label->width()); });
    };
    const int empty = sheet->height();

    ASSERT_FALSE(goInSheet(address("short")));
    ASSERT_TRUE(settled());
    const int oneLine = sheet->height();
    EXPECT_GT(oneLine, empty);
    ASSERT_FALSE(goInSheet(address("long")));
    ASSERT_TRUE(settled());
    const int tall = sheet->height();
    EXPECT_GE(tall, oneLine + 2 * label->fontMetrics().lineSpacing());
    // As tall as its rows at its width: no band even under a long line.
    EXPECT_EQ(tall, sheet->layout()->totalHeightForWidth(sheet->width()));
    ASSERT_FALSE(goInSheet(address("short")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(sheet->height(), oneLine) << "after " << tall;
    EXPECT_EQ(label->height(), label->heightForWidth(label->width()));

    ASSERT_FALSE(goInSheet(address("long")));
    ASSERT_TRUE(settled());
    m_sheet->pathField()->setText(QStringLiteral("/"));
    m_sheet->controlTextDidChange();
    EXPECT_EQ(sheet->height(), empty);
    m_sheet->cancelAction();
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
}

// A server folder that takes seconds to list: the sheet has listed it
// once, the side lists it again. Meanwhile the side's tab names the server
// folder, and the old folder's rows must not stand under it: after a
// moment the side shows the new folder without rows, until its own come.
TEST_F(GoToServers, ASlowListingNeverShowsTheOldRowsUnderTheNewFolder)
{
    mivtest::FtpTestServer::Options options;
    options.throttleBytesPerSecond = 2000;
    QString why;
    const auto server =
        mivtest::FtpTestServer::startPyftpdlib(s_servers.folder->filePath(QStringLiteral("slow")), options, &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    ASSERT_TRUE(QDir().mkpath(server->root() + QStringLiteral("/slowdir")));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(writeFile(server->root() + QStringLiteral("/slowdir/remote-file-%1.txt").arg(i), "x"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeFile(path(QStringLiteral("A/local-%1.txt").arg(i)), "x"));
    show(left(), QStringLiteral("A"));
    MivFilesViewController* panel = left()->activePanel();
    ASSERT_TRUE(mivtest::waitUntil([&] { return lists(panel, QStringLiteral("local-1.txt")); }));
    const auto tab = left()->selectedTabViewItem();
    ASSERT_TRUE(tab);
    const QString oldLabel = tab->label();

    ASSERT_TRUE(goTo(server->url(QStringLiteral("ftp"), server->user(), server->password(), QStringLiteral("/slowdir/"))
                         .toString()));
    // Until the server's rows come, every turn of the loop: the tab that
    // names another folder shows none of the old rows once the moment a
    // listing of the disk takes has passed (with room for a loaded machine).
    bool emptied = false;
    QStringList seen;
    QElapsedTimer renamed;
    EXPECT_TRUE(mivtest::waitUntil(
        [&] {
            if (tab->label() != oldLabel) {
                if (!renamed.isValid())
                    renamed.start();
                const bool moment = renamed.elapsed() < MivPendingFolderView::kDelay.count() + 800;
                if (!moment && lists(panel, QStringLiteral("local-1.txt")) && seen.size() < 3)
                    seen << tab->label() + QStringLiteral(" over ") + shownPath(left());
                emptied = emptied || panel->files().isEmpty();
            }
            return lists(panel, QStringLiteral("remote-file-1.txt"));
        },
        60s));
    EXPECT_TRUE(seen.isEmpty()) << "old rows under " << seen.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(emptied) << "the listing ended before the side showed it without rows";
    EXPECT_TRUE(listingEnded(panel));
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
}

// The server takes its time to refuse the log-in (the test server waits
// seconds before its 530): the user cancelled meanwhile, so no log-in window
// comes up for the abandoned open, and nothing is told.
TEST_F(GoToServers, ACancelledOpenWhoseServerRefusesLaterAsksNothing)
{
    ASSERT_NO_FATAL_FAILURE(startFtp());
    ASSERT_TRUE(QDir().mkpath(s_servers.ftp->root() + QStringLiteral("/slow")));
    answerPassword(QStringLiteral("tester"), QStringLiteral("secret"));
    const int asked = prompts();
    const QUrl address = s_servers.ftp->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("wrong"),
                                            QStringLiteral("/slow/"));
    const std::unique_ptr<QSignalSpy> resolved = goAndCancel(address.toString());
    ASSERT_TRUE(resolved);
    ASSERT_TRUE(mivtest::waitUntil([&] { return resolved->count() == 1; }, 30s));
    EXPECT_FALSE(resolved->first().first().toBool());
    EXPECT_EQ(prompts(), asked) << "no log-in window for an abandoned open";
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
    EXPECT_EQ(shownPath(left()), path(QStringLiteral("A")));
    EXPECT_TRUE(mivtest::waitUntil([&] { return s_servers.ftp->logText().contains(QStringLiteral("failed login")); }))
        << s_servers.ftp->logText().toStdString();
    // The answer meant for a prompt that never came is not used later.
    std::lock_guard lock(m_handler->mutex);
    m_handler->answers.clear();
}

TEST_F(GoToServers, SftpAndSshAddressesOpenTheFolderAndThePanelsOwnAddressOpensUnasked)
{
    ASSERT_NO_FATAL_FAILURE(startSsh());
    QString why;
    const auto account = mivtest::SshTestAccount::acquire(&why);
    if (!account)
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir shared(QStringLiteral("/tmp/mivo-goto-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
    ASSERT_TRUE(writeFile(shared.filePath(QStringLiteral("served.txt")), "x"));

    // "sftp" as users type it, the password asked for.
    QUrl address = s_servers.ssh->url(account->user());
    address.setScheme(QStringLiteral("sftp"));
    address.setPath(shared.path() + QLatin1Char('/'));
    answerPassword(account->user(), account->password());
    ASSERT_TRUE(goTo(address.toString())) << sheetSays().toStdString() << presentedText().toStdString();
    EXPECT_TRUE(leftLists(QStringLiteral("served.txt")))
        << shownPath(left()).toStdString() << presentedText().toStdString();
    EXPECT_EQ(prompts(), 1);

    // The sheet starts on the panel's own address ("ssh://…"), which opens
    // again with the log-in the panel has, without a question.
    ASSERT_TRUE(writeFile(shared.filePath(QStringLiteral("second.txt")), "y"));
    ASSERT_TRUE(goTo(std::nullopt)) << sheetSays().toStdString() << presentedText().toStdString();
    EXPECT_TRUE(leftLists(QStringLiteral("second.txt")));
    EXPECT_EQ(prompts(), 1);
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();

    // A folder the server does not have keeps the sheet with one line.
    address.setPath(shared.path() + QStringLiteral("/nosuch/"));
    EXPECT_FALSE(goTo(address.toString()));
    EXPECT_EQ(sheetSays(), QStringLiteral("The folder cannot be opened: No such file or directory"));
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
    EXPECT_EQ(prompts(), 1);

    // A file's address opens its folder with the file selected; the log-in
    // is the panel's, so nothing is asked.
    address.setPath(shared.path() + QStringLiteral("/served.txt"));
    ASSERT_TRUE(goTo(address.toString())) << sheetSays().toStdString() << presentedText().toStdString();
    EXPECT_TRUE(leftSelects(QFileInfo(shared.path()).fileName(), QStringLiteral("served.txt")))
        << shownPath(left()).toStdString() << " " << selectedName().toStdString();
    EXPECT_EQ(prompts(), 1);
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
}

// A server's refusal may be thousands of characters long, with or without
// blanks, or span several lines of which the first says why: the sheet's
// line keeps the reply from its first line on, cut short, and wraps within
// the window, the buttons inside the sheet.
TEST_F(GoToServers, ALongOrManyLinedRefusalWrapsWithinTheWindow)
{
    const QByteArray path = "/srv/" + QByteArray("projects/archive/").repeated(330);
    ASSERT_GT(path.size(), 5600);
    mivtest::FtpTestServer::Options options;
    options.cwdReplies.insert(QStringLiteral("long"), "550 Cannot enter " + path + ": permission denied.\r\n");
    options.cwdReplies.insert(QStringLiteral("unbroken"), "550 " + path + "\r\n");
    options.cwdReplies.insert(QStringLiteral("lines"), "550-The folder is private.\r\n"
                                                       " Ask the administrator for access.\r\n"
                                                       "550-Contact: admin@example.org\r\n"
                                                       "550 End of reply.\r\n");
    QString why;
    const auto server =
        mivtest::FtpTestServer::startPyftpdlib(s_servers.folder->filePath(QStringLiteral("replies")), options, &why);
    ASSERT_NE(server, nullptr) << why.toStdString();

    const QString opening = QStringLiteral("The folder cannot be opened: ");
    const QString ellipsis(QChar(0x2026));
    struct Case
    {
        const char* folder;
        // The reply as the line shows it; cut ones end with "…".
        QString reply;
    };
    const Case cases[] = {
        {"lines", QStringLiteral("550 The folder is private. Ask the administrator for access. Contact: "
                                 "admin@example.org End of reply.")},
        {"long", (QStringLiteral("550 Cannot enter ") + QString::fromLatin1(path)).left(200) + ellipsis},
        {"unbroken", (QStringLiteral("550 ") + QString::fromLatin1(path)).left(200) + ellipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString address = server
                                    ->url(QStringLiteral("ftp"), server->user(), server->password(),
                                          QLatin1Char('/') + QLatin1String(c.folder) + QLatin1Char('/'))
                                    .toString();
        ASSERT_FALSE(goTo(address));
        QWidget* sheet = m_sheet->window();
        const auto* label = sheet->findChild<QLabel*>(QStringLiteral("messageLabel"));
        ASSERT_TRUE(label);
        // Laid out as the user sees it, once the line has come.
        ASSERT_TRUE(mivtest::waitUntil([&] {
            return label->isVisible() && label->height() >= label->heightForWidth(label->width());
        })) << label->height()
            << " for " << label->heightForWidth(label->width());
        EXPECT_EQ(label->text(), opening + c.reply);
        // The line wraps instead of widening the sheet to its own length.
        EXPECT_LT(sheet->width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_LE(sheet->width(), controller->window()->width());
        EXPECT_LE(label->width(), sheet->width());
        for (auto* button : sheet->findChildren<QPushButton*>()) {
            if (button->isVisible()) {
                const QRect inSheet(button->mapTo(sheet, QPoint(0, 0)), button->size());
                EXPECT_TRUE(sheet->rect().contains(inSheet)) << button->text().toStdString();
            }
        }
        EXPECT_EQ(sheetSays(), opening + c.reply);
    }
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
}

// Opening a server file's address asks the server only on workers: the
// folder's listing, the file's existence and the row's selection never make
// the GUI thread wait for the network, whatever the protocol.
TEST_F(GoToServers, OpeningAServerFileAsksNoServerOnTheGuiThread)
{
    ASSERT_NO_FATAL_FAILURE(startFtp());
    ASSERT_NO_FATAL_FAILURE(startSsh());
    QString why;
    if (!s_servers.webDav)
        s_servers.webDav = mivtest::WebDavTestServer::startApache({}, &why);
    ASSERT_NE(s_servers.webDav, nullptr) << why.toStdString();
    ASSERT_TRUE(QDir().mkpath(s_servers.ftp->root() + QStringLiteral("/calls")));
    ASSERT_TRUE(writeFile(s_servers.ftp->root() + QStringLiteral("/calls/hello.txt"), "hello"));
    ASSERT_TRUE(s_servers.webDav->makeFolder(QStringLiteral("dav/calls")));
    ASSERT_TRUE(s_servers.webDav->makeFile(QStringLiteral("dav/calls/hello.txt"), "hello"));
    const QString sftpFolder = s_servers.folder->filePath(QStringLiteral("calls"));
    ASSERT_TRUE(QDir().mkpath(sftpFolder));
    ASSERT_TRUE(writeFile(sftpFolder + QStringLiteral("/hello.txt"), "hello"));
    const auto keyGone = homeKey(s_servers.ssh->clientKey());
    QUrl sftp = s_servers.ssh->url(QStringLiteral("root"));
    sftp.setScheme(QStringLiteral("sftp"));
    sftp.setPath(sftpFolder + QStringLiteral("/hello.txt"));

    const std::pair<const char*, QString> cases[] = {
        {"FTP", s_servers.ftp
                    ->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"),
                          QStringLiteral("/calls/hello.txt"))
                    .toString()},
        {"WebDAV",
         s_servers.webDav
             ->url(QStringLiteral("/dav/calls/hello.txt"), QStringLiteral("tester"), QStringLiteral("secret"), false)
             .toString()},
        {"SFTP", sftp.toString()},
    };
    for (const auto& [protocol, address] : cases) {
        SCOPED_TRACE(protocol);
        const int before = MivServerCalls::madeOnGuiThread();
        ASSERT_TRUE(goTo(address)) << sheetSays().toStdString() << presentedText().toStdString();
        EXPECT_TRUE(leftSelects(QStringLiteral("calls"), QStringLiteral("hello.txt")))
            << shownPath(left()).toStdString() << " " << selectedName().toStdString();
        EXPECT_EQ(MivServerCalls::madeOnGuiThread(), before);
        EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
        show(left(), QStringLiteral("A"));
    }
}

// Cancel in the key's passphrase window goes on to the password log-in the
// server offers: the user is asked for user name and password, and the
// folder opens with them. Only a cancel of that window too ends the open,
// without an alert and without a line in the sheet, which stays for another
// try.
TEST_F(GoToServers, ACancelledKeyPassphraseAsksForThePasswordAndOnlyItsCancelEndsTheOpen)
{
    ASSERT_NO_FATAL_FAILURE(startSsh());
    QString why;
    const auto account = mivtest::SshTestAccount::acquire(&why);
    if (!account)
        GTEST_SKIP() << why.toStdString();
    const auto keyGone = homeKey(s_servers.ssh->encryptedClientKey());
    QTemporaryDir shared(QStringLiteral("/tmp/mivo-goto-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
    ASSERT_TRUE(writeFile(shared.filePath(QStringLiteral("served.txt")), "x"));
    QUrl address = s_servers.ssh->url(account->user());
    address.setScheme(QStringLiteral("sftp"));
    address.setPath(shared.path() + QLatin1Char('/'));

    struct Case
    {
        const char* name;
        // The answer to the password window: cancelled, or the account's.
        bool passwordGiven;
    };
    const Case cases[] = {
        {"the password given", true},
        {"the password window cancelled too", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presented.clear();
        {
            std::lock_guard lock(m_handler->mutex);
            m_handler->answers.clear();
            m_handler->answers.push_back({QString(), QString(), false, true});
            if (c.passwordGiven)
                m_handler->answers.push_back({account->user(), account->password(), false, false});
            else
                m_handler->answers.push_back({QString(), QString(), false, true});
        }
        const int asked = prompts();
        if (c.passwordGiven) {
            ASSERT_TRUE(goTo(address.toString())) << sheetSays().toStdString() << presentedText().toStdString();
            EXPECT_TRUE(leftLists(QStringLiteral("served.txt")))
                << shownPath(left()).toStdString() << presentedText().toStdString();
        } else {
            EXPECT_FALSE(goTo(address.toString()));
            EXPECT_EQ(sheetSays(), QString());
            EXPECT_EQ(shownPath(left()), path(QStringLiteral("A")));
        }
        EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
        {
            std::lock_guard lock(m_handler->mutex);
            ASSERT_EQ(m_handler->prompts.size(), qsizetype(asked + 2));
            EXPECT_FALSE(m_handler->prompts.at(asked).showUserData) << "the key's passphrase first";
            EXPECT_TRUE(m_handler->prompts.at(asked + 1).showUserData) << "then user name and password";
            EXPECT_EQ(m_handler->prompts.at(asked + 1).user, account->user());
            EXPECT_TRUE(m_handler->prompts.at(asked + 1).message.isEmpty()) << "no password was refused";
        }
        // Back to a local folder: the next open carries no log-in.
        show(left(), QStringLiteral("A"));
    }
}

TEST_F(GoToServers, WebDavAddressesOpenTheFolderOverHttpAndHttps)
{
    QString why;
    if (!s_servers.webDav)
        s_servers.webDav = mivtest::WebDavTestServer::startApache({}, &why);
    ASSERT_NE(s_servers.webDav, nullptr) << why.toStdString();
    ASSERT_TRUE(s_servers.webDav->makeFolder(QStringLiteral("dav/goto")));
    ASSERT_TRUE(s_servers.webDav->makeFile(QStringLiteral("dav/goto/page.txt"), "x"));
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        if (tls && s_servers.webDav->tlsPort() == 0)
            continue;
        plat::CertificateAuthority::setFile(tls ? s_servers.webDav->caFile() : QString());
        const auto trustNoMore = qScopeGuard([] { plat::CertificateAuthority::setFile(QString()); });
        answerPassword(QStringLiteral("tester"), QStringLiteral("secret"));
        const int asked = prompts();
        const QUrl address = s_servers.webDav->url(QStringLiteral("/dav/goto/"), QStringLiteral("tester"), QString(), tls);
        ASSERT_TRUE(goTo(address.toString())) << sheetSays().toStdString() << presentedText().toStdString();
        EXPECT_TRUE(leftLists(QStringLiteral("page.txt")))
            << shownPath(left()).toStdString() << presentedText().toStdString();
        EXPECT_EQ(prompts(), asked + 1);
        // Back to a local folder for the next round.
        show(left(), QStringLiteral("A"));
    }
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();

    // A folder the server does not have keeps the sheet with one line.
    const QUrl missing =
        s_servers.webDav->url(QStringLiteral("/dav/nosuch/"), QStringLiteral("tester"), QStringLiteral("secret"));
    EXPECT_FALSE(goTo(missing.toString()));
    const QString said = sheetSays();
    EXPECT_TRUE(said.startsWith(QStringLiteral("The folder cannot be opened: "))) << said.toStdString();
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
}

TEST_F(GoToServers, SmbAddressesOpenTheShare)
{
    // GIO reads its session bus once per process: the case runs alone with
    // the share's bus, which this process keeps up.
    if (mivtest::isRerun()) {
        answerPassword(QString::fromLatin1(mivtest::SambaShareServer::kUser),
                       QString::fromLatin1(mivtest::SambaShareServer::kPassword));
        const QString address =
            QStringLiteral("smb://root@127.0.0.1:%1/share/").arg(qEnvironmentVariable("MIVO_TEST_SMB_PORT"));
        ASSERT_TRUE(goTo(address)) << sheetSays().toStdString() << presentedText().toStdString();
        EXPECT_TRUE(leftLists(QStringLiteral("shared.txt"))) << presentedText().toStdString();
        EXPECT_EQ(prompts(), 1);
        return;
    }
    mivtest::SambaShareServer server;
    if (!server.running())
        GTEST_SKIP() << "no SMB share through GVfs: " << server.whyNot().toStdString();
    ASSERT_TRUE(writeFile(server.shareFolder() + QStringLiteral("/shared.txt"), "x"));
    const mivtest::RerunResult rerun =
        mivtest::rerunAlone(mivtest::currentTestName(),
                            {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + server.busAddress(),
                             QStringLiteral("GVFS_REMOTE_VOLUME_MONITOR_IGNORE=1"),
                             QStringLiteral("MIVO_TEST_SMB_PORT=%1").arg(server.port())});
    EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
}

// Without GVfs (here: no session bus) no share can be mounted: the sheet
// stays, and the mount's reason is told, for SMB and AFP shares alike. GIO
// picks its back-end once per process, so the case runs in a process of
// its own.
TEST_F(GoToServers, ShareAddressesWithoutGvfsKeepTheSheetAndSayWhy)
{
    if (!mivtest::isRerun()) {
        const mivtest::RerunResult rerun = mivtest::rerunAlone(
            mivtest::currentTestName(), {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")});
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    for (const char* scheme : {"smb", "afp"}) {
        SCOPED_TRACE(scheme);
        presented.clear();
        answerPassword(QStringLiteral("root"), QStringLiteral("pw"));
        EXPECT_FALSE(goTo(QStringLiteral("%1://root@127.0.0.1:9/share/").arg(QLatin1String(scheme))));
        // The mount's alert says why; the sheet adds nothing to it.
        EXPECT_EQ(sheetSays(), QString());
        ASSERT_EQ(presented.size(), 1u) << presentedText().toStdString();
        EXPECT_TRUE(presented.front().localizedDescription().startsWith(QStringLiteral("Error mounting volume\n")))
            << presentedText().toStdString();
        EXPECT_TRUE(presented.front().localizedDescription().contains(
            QStringLiteral("\"%1\" shares").arg(QLatin1String(scheme))))
            << presentedText().toStdString();
        EXPECT_TRUE(presented.front().localizedDescription().contains(QStringLiteral("session bus")))
            << presentedText().toStdString();
        EXPECT_EQ(shownPath(left()), path(QStringLiteral("A")));
    }
}

TEST_F(GoToServers, AddressesOfNoServerAreRefusedSayingSo)
{
    EXPECT_FALSE(goTo(QStringLiteral("gopher://127.0.0.1/docs/")));
    EXPECT_EQ(sheetSays(), QStringLiteral("Addresses beginning with “gopher:” cannot be opened."));
    EXPECT_EQ(shownPath(left()), path(QStringLiteral("A")));
    EXPECT_TRUE(presented.empty()) << presentedText().toStdString();
}

TEST(GoToServerAddress, SchemesAreNamedAsTheConnectDialogNamesThem)
{
    const std::pair<const char*, const char*> cases[] = {
        {"sftp://u@h:2222/x", "ssh://u@h:2222/x"},
        {"ssh://u@h/x/", "ssh://u@h/x/"},
        {"ftp://h", "ftp://h/"},
        {"ftps://h/p", "ftps://h/p"},
        {"http://h/dav/", "http://h/dav/"},
        {"https://h/dav/", "https://h/dav/"},
        {"SFTP://h/x", "ssh://h/x"},
        {"webdav://h/dav/", ""},
        {"smb://h/share/", "smb://h/share/"},
        {"gopher://h/x", ""},
        {"afp://u@h/share/", "afp://u@h/share/"},
        {"AFP://h", "afp://h/"},
        {"file:///tmp", ""},
        {"sftp:///no-host", ""},
    };
    for (const auto& [typed, address] : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(MivGoToPathWindowController::serverAddress(QUrl(QString::fromLatin1(typed))).toString(),
                  QString::fromLatin1(address));
    }
}

} // namespace
