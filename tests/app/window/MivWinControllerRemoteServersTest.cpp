#include "app/window/RealSidesWindowFixture.h"

#include "FileData/Local/Notifier.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/NetFileData/SftpTestSupport.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/menu/MivMainMenu.h"
#include "app/operations/MivOperationsController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/search/MivSearchWindowController.h"
#include "app/settings/MivContext.h"
#include "app/shell/MivApplication.h"
#include "app/window/MivActionStatusHolder.h"
#include "app/window/MivFileOpenController.h"
#include "app/window/MivRemoteEditSynchronizer.h"
#include "platform/Path.h"
#include "support/ConnectedRemoteFolder.h"
#include "support/FtpTestServer.h"
#include "support/SshTestServer.h"
#include "support/WebDavTestServer.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <cstdio>

// The window over a folder on a real server on 127.0.0.1 (FTP, WebDAV,
// SFTP), driven as a user drives it: keys and clicks go through the window
// system, where a modal window blocks them.

namespace {

enum class Server { Ftp, WebDav, Sftp };

const QByteArray kOld = QByteArrayLiteral("the server's version");
const QByteArray kNew = QByteArrayLiteral("the local version, longer than the server's");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The servers, each started once for the suite on first use.
struct Servers
{
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<mivtest::FtpTestServer> ftp;
    std::unique_ptr<mivtest::WebDavTestServer> webDav;
    std::unique_ptr<mivtest::SshTestServer> ssh;
};

// A: f.txt (the local version); B: empty; the case's own folder on the
// server: f.txt (the server's version).
class WinControllerRemoteServersTest : public mivtest::RealSidesWindowFixture,
                                       public ::testing::WithParamInterface<Server>
{
protected:
    static void TearDownTestSuite() { s_servers = {}; }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("A"))));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("B"))));
        ASSERT_TRUE(writeFile(path(QStringLiteral("A/f.txt")), kNew));
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            // In a whole run under load, a listing that an earlier case's
            // window left running may still report on that case's removed
            // folders; what this case's window says names its own tree.
            if (!namesAnotherCasesFolder(error))
                presented.push_back(error);
        });
        ASSERT_NO_FATAL_FAILURE(prepareServer());
        ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
        // The test's server is trusted without a question (after the
        // settings registered the program's own handler).
        m_handler = std::make_shared<sftptest::TrustingGuiHandler>();
        MivFileDataHelpers::registerFileDataGuiHandler(m_handler);
        // The window runs the operations and asks on itself, as the
        // application sets it up.
        MivContext::context()->setFileOperationContext(controller);
        MivApplication::setMainWindow(controller->window());
    }
    void TearDown() override
    {
        EXPECT_TRUE(
            mivtest::waitUntil([] { return MivOperationsController::instance().registeredOperations().isEmpty(); }));
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        menu.reset();
        MivApplication::setMainWindow(nullptr);
        if (MivContext::context())
            MivContext::context()->setFileOperationContext(nullptr);
        RealSidesWindowFixture::TearDown();
        for (const MivFileDataPtr& opened : m_opened)
            opened->close();
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
        MivActionStatusHolder& holder = MivActionStatusHolder::sharedInstance();
        holder.updateContextActionsState(nullptr);
        holder.updateHighlightActionsState(nullptr);
        holder.updateSelectionState();
    }
    void windowMade() override
    {
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
    }

    // Starts the suite's server of the kind and fills the case's folder.
    void prepareServer()
    {
        if (!s_servers.folder)
            s_servers.folder =
                std::make_unique<QTemporaryDir>(mivtest::TestEnvironment::root() + QStringLiteral("/servers-XXXXXX"));
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                 .replace(QLatin1Char('/'), QLatin1Char('-'));
        QString why;
        switch (GetParam()) {
        case Server::Ftp:
            if (!s_servers.ftp)
                s_servers.ftp =
                    mivtest::FtpTestServer::startPyftpdlib(s_servers.folder->filePath(QStringLiteral("ftp")), {}, &why);
            ASSERT_NE(s_servers.ftp, nullptr) << why.toStdString();
            m_served = s_servers.ftp->root() + QLatin1Char('/') + name;
            m_url = s_servers.ftp->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"),
                                       QLatin1Char('/') + name + QLatin1Char('/'));
            ASSERT_TRUE(QDir().mkpath(m_served));
            break;
        case Server::WebDav:
            if (!s_servers.webDav)
                s_servers.webDav = mivtest::WebDavTestServer::startApache({}, &why);
            ASSERT_NE(s_servers.webDav, nullptr) << why.toStdString();
            m_served = s_servers.webDav->documentRoot() + QStringLiteral("/dav/") + name;
            m_url = s_servers.webDav->url(QStringLiteral("/dav/") + name + QLatin1Char('/'), QStringLiteral("tester"),
                                          QStringLiteral("secret"));
            QDir(m_served).removeRecursively();
            // Its workers write there.
            ASSERT_TRUE(s_servers.webDav->makeFolder(QStringLiteral("dav/") + name));
            break;
        case Server::Sftp:
            if (!s_servers.ssh) {
                mivtest::SshTestServer::Options options;
                options.sftpUmask = QStringLiteral("000");
                s_servers.ssh =
                    mivtest::SshTestServer::start(s_servers.folder->filePath(QStringLiteral("sshd")), options, &why);
            }
            ASSERT_NE(s_servers.ssh, nullptr) << why.toStdString();
            m_served = s_servers.folder->filePath(QStringLiteral("sftp/") + name);
            m_url = s_servers.ssh->url(QStringLiteral("root"));
            m_url.setPath(m_served + QLatin1Char('/'));
            ASSERT_TRUE(QDir().mkpath(m_served));
            break;
        }
        ASSERT_TRUE(writeFile(onServer(), kOld));
    }
    // SFTP logs in with the client key.
    MivConnectionDescriptorPtr descriptor() const
    {
        return GetParam() == Server::Sftp ? std::make_shared<MivConnectionDescriptor>(
                   QVariantMap{{QStringLiteral("keys_path"), s_servers.ssh->clientKey()}})
                                          : nullptr;
    }
    // The server's folder opened by its address, as the connection sheet
    // opens one.
    MivFileDataPtr byAddress()
    {
        const MivFileDataPtr made = mivtest::connectedRemoteFolder(m_url, descriptor());
        if (made)
            m_opened.push_back(made);
        return made;
    }
    // The same folder as a network place, as a saved connection opens it.
    MivFileDataPtr asPlace()
    {
        const MivServiceDataPtr record = MivServiceData::serviceDataForURL(m_url, QStringLiteral(""));
        EXPECT_NE(record, nullptr);
        if (!record)
            return nullptr;
        record->setDescriptor(descriptor());
        const MivFileDataPtr place = record->createNetworkFileData();
        m_opened.push_back(place);
        return place;
    }

    // The right side shows the folder and lists f.txt.
    void showRemote(const MivFileDataPtr& folder)
    {
        ASSERT_NE(folder, nullptr);
        MivFilesTabViewController* side = right();
        ASSERT_TRUE(listingEnded(side->activePanel()));
        side->changeFilesPanelForData(folder, QString(), std::nullopt);
        ASSERT_TRUE(mivtest::waitUntil([&] { return side->activePanel()->context() == folder; })) << presentedText();
        ASSERT_TRUE(listingEnded(side->activePanel()));
        ASSERT_TRUE(lists(side->activePanel(), QStringLiteral("f.txt")));
    }

    // The cursor on f.txt of the side, focused, and the command's key
    // pressed once its item follows the cursor.
    void pressOnFile(MivFilesTabViewController* side, Qt::Key key, const char* command, int tag)
    {
        focus(side);
        MivFilesViewController* panel = side->activePanel();
        const MivFileDataPtr file = row(panel, QStringLiteral("f.txt"));
        ASSERT_NE(file, nullptr);
        panel->gotoRow(file);
        MivActionStatusHolder::sharedInstance().onFileSelectionChanged(file);
        QAction* item = menu->action(QString::fromLatin1(command), tag);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(mivtest::waitUntil([&] { return item->isEnabled(); })) << command;
        QTest::keyClick(controller->window()->windowHandle(), key);
    }

    static QWidget* shownQuestion()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->objectName() == QLatin1String("MivOverwriteActionWindowController"))
                return widget;
        }
        return nullptr;
    }
    // A click on the button, delivered as the window system delivers one.
    static void click(QWidget* question, const char* button)
    {
        auto* target = question->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isEnabled());
        QTest::mouseClick(question->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          target->mapTo(question, target->rect().center()));
    }
    // Nothing runs any more, and no question is left on screen.
    static bool ended()
    {
        return mivtest::waitUntil(
            [] { return MivOperationsController::instance().registeredOperations().isEmpty() && !shownQuestion(); });
    }
    bool namesAnotherCasesFolder(const plat::Error& error) const
    {
        const QString casesFolders = QDir::tempPath() + QLatin1Char('/') + QCoreApplication::applicationName() + QLatin1Char('-');
        const QString text = error.description();
        return text.contains(casesFolders) && !text.contains(path(QString()));
    }
    std::string presentedText() const
    {
        QStringList texts;
        for (const plat::Error& error : presented)
            texts << error.description();
        return texts.join(QStringLiteral(" | ")).toStdString();
    }
    QString onServer() const { return m_served + QStringLiteral("/f.txt"); }
    QStringList filesOnServer() const { return QDir(m_served).entryList(QDir::Files | QDir::Hidden); }
    void editTwice(const MivFileDataPtr& folder);
    void goToFound(const MivFileDataPtr& folder, const QString& pattern, const QString& folderName);
    static QStringList rowNames(MivFilesViewController* panel)
    {
        QStringList names;
        for (const MivFileDataPtr& shown : panel->files()) {
            if (!shown->isUpFolderData())
                names << shown->name();
        }
        return names;
    }

    std::unique_ptr<MivMainMenu> menu;
    std::vector<plat::Error> presented;
    QString m_served;
    QUrl m_url;
    std::vector<MivFileDataPtr> m_opened;
    std::shared_ptr<sftptest::TrustingGuiHandler> m_handler;
    static inline Servers s_servers;
};

// F5 and F6 onto the server's f.txt: the question shows the server's size
// and date, and each answer, by click or key, decides, and the operation ends.
TEST_P(WinControllerRemoteServersTest, TheOverwriteQuestionShowsTheServersFileAndEachAnswerActs)
{
    MivContext::context()->setConfirmCopy(false);
    ASSERT_NO_FATAL_FAILURE(showRemote(byAddress()));
    struct Case
    {
        const char* what;
        Qt::Key command;
        const char* button; // null: the Return key
        bool replaced;
    };
    const Case cases[] = {
        {"copy, skip", Qt::Key_F5, "skipButton", false},
        {"copy, cancel", Qt::Key_F5, "cancelButton", false},
        {"move, the Return key: skip, the default", Qt::Key_F6, nullptr, false},
        {"copy, overwrite", Qt::Key_F5, "overwriteButton", true},
        {"move, overwrite", Qt::Key_F6, "overwriteButton", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(onServer(), kOld));
        if (c.command == Qt::Key_F5)
            ASSERT_NO_FATAL_FAILURE(pressOnFile(left(), Qt::Key_F5, "copyFile:", 303));
        else
            ASSERT_NO_FATAL_FAILURE(pressOnFile(left(), Qt::Key_F6, "moveFile:", 304));
        QWidget* question = nullptr;
        ASSERT_TRUE(mivtest::waitUntil([&] { return (question = shownQuestion()) != nullptr; }));
        EXPECT_EQ(question->findChild<QLabel*>(QStringLiteral("destSizeLabel"))->text(),
                  QLocale().toString(kOld.size()))
            << question->findChild<QLabel*>(QStringLiteral("destNameLabel"))->text().toStdString();
        EXPECT_FALSE(question->findChild<QLabel*>(QStringLiteral("destModLabel"))->text().isEmpty());
        EXPECT_EQ(question->findChild<QLabel*>(QStringLiteral("srcSizeLabel"))->text(),
                  QLocale().toString(kNew.size()));
        if (c.button)
            ASSERT_NO_FATAL_FAILURE(click(question, c.button));
        else
            QTest::keyClick(question->windowHandle(), Qt::Key_Return);
        ASSERT_TRUE(ended());
        EXPECT_EQ(readFile(onServer()), c.replaced ? kNew : kOld);
        EXPECT_EQ(filesOnServer(), QStringList{QStringLiteral("f.txt")});
        // A move removes its source only once the server took the copy.
        const bool moved = c.command == Qt::Key_F6 && c.replaced;
        EXPECT_EQ(readFile(path(QStringLiteral("A/f.txt"))), moved ? QByteArray("<missing>") : kNew);
    }
    EXPECT_TRUE(presented.empty()) << presentedText();
}

// F4 on the server's f.txt in the right side showing the folder, two saves
// of the copy: the server holds each save under the name alone, and the
// panel lists f.txt.
void WinControllerRemoteServersTest::editTwice(const MivFileDataPtr& folder)
{
    ASSERT_NO_FATAL_FAILURE(showRemote(folder));
    const auto sync = controller->fileOpener()->synchronizer();
    ASSERT_NO_FATAL_FAILURE(pressOnFile(right(), Qt::Key_F4, "editFile:", 302));
    ASSERT_TRUE(mivtest::waitUntil([&] { return sync->notifiers().size() == 1; }));
    const QString copy = sync->notifiers().first()->paths().first();
    EXPECT_EQ(readFile(copy), kOld);
    int saves = 0;
    for (const QByteArray& saved : {kNew, QByteArray("a second save")}) {
        // Saved as editors save: a new file renamed over the copy.
        const QString written = copy + QStringLiteral(".swp");
        ASSERT_TRUE(writeFile(written, saved));
        ASSERT_EQ(std::rename(plat::Path::toNative(written).constData(), plat::Path::toNative(copy).constData()), 0);
        ++saves;
        ASSERT_TRUE(mivtest::waitUntil([&] { return sync->finishedUploads() == saves && !sync->uploadRunning(); }));
        EXPECT_EQ(sync->savedUploads(), saves);
        EXPECT_EQ(readFile(onServer()), saved);
        EXPECT_EQ(filesOnServer(), QStringList{QStringLiteral("f.txt")});
        EXPECT_TRUE(mivtest::waitUntil([&] {
            return rowNames(right()->activePanel()) == QStringList{QStringLiteral("f.txt")};
        })) << rowNames(right()->activePanel()).join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(presented.empty()) << presentedText();
}

TEST_P(WinControllerRemoteServersTest, AnEditedFileIsListedUnderItsNameAfterEachSave) { editTwice(byAddress()); }

// A network place lists its server's folder without being that folder's
// item: the write-back goes into the folder, and the place's view is told.
TEST_P(WinControllerRemoteServersTest, AnEditedFileInANetworkPlaceIsListedUnderItsNameAfterEachSave)
{
    editTwice(asPlace());
}

// F4 opens the server's CR LF file in the built-in editor; one line
// changed and saved with Ctrl+S goes back to the server, where the file
// differs in that line alone (every other line keeps its CR LF).
TEST_P(WinControllerRemoteServersTest, ALineEditedInTheBuiltInEditorIsTheOnlyChangeOnTheServer)
{
    const QByteArray before("first line\r\nsecond line\r\nthird line\r\n\r\nlast line without end");
    ASSERT_TRUE(writeFile(onServer(), before));
    ASSERT_NO_FATAL_FAILURE(showRemote(byAddress()));
    const auto sync = controller->fileOpener()->synchronizer();
    MivDocumentController& documents = MivDocumentController::sharedDocumentController();
    ASSERT_NO_FATAL_FAILURE(pressOnFile(right(), Qt::Key_F4, "editFile:", 302));
    ASSERT_TRUE(mivtest::waitUntil([&] { return sync->notifiers().size() == 1 && documents.documents().size() == 1; }))
        << presentedText();
    MivFileContentController* document = documents.documents().first();
    ASSERT_TRUE(mivtest::waitUntil([&] { return document->window() && document->window()->isVisible(); }));
    // A remote file's copy is saved where it is watched, never elsewhere.
    EXPECT_TRUE(document->saveAction()->isEnabled());
    EXPECT_FALSE(document->saveAsAction()->isEnabled());
    EXPECT_EQ(document->lineEnds().summary(), QStringLiteral("CRLF"));

    QTextCursor cursor(document->textView()->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QStringLiteral(", edited"));
    document->textView()->setTextCursor(cursor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(document->window()));
    document->textView()->setFocus();
    QTest::keyClick(document->textView(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(mivtest::waitUntil([&] { return sync->finishedUploads() == 1 && !sync->uploadRunning(); }))
        << presentedText();
    EXPECT_EQ(sync->savedUploads(), 1);
    EXPECT_EQ(readFile(onServer()),
              QByteArray("first line\r\nsecond line, edited\r\nthird line\r\n\r\nlast line without end"));
    EXPECT_TRUE(presented.empty()) << presentedText();
}

// Find Files over the server's folder, then Go To on a found file: the
// right panel shows the file's folder with the file selected, whether the
// file lies in a folder below (the panel goes there) or in the searched
// folder itself (of a network place too, whose files name the place as
// their folder: the panel stays).
void WinControllerRemoteServersTest::goToFound(const MivFileDataPtr& folder, const QString& pattern,
                                               const QString& folderName)
{
    ASSERT_NO_FATAL_FAILURE(showRemote(folder));
    focus(right());
    controller->searchFiles();
    MivSearchWindowController* dialog = controller->searchController();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(mivtest::waitUntil([&] { return dialog->isWindowLoaded() && dialog->window()->isVisible(); }));
    dialog->window()->findChild<QLineEdit*>(QStringLiteral("filePatternField"))->setText(pattern);
    bool ended = false;
    QObject::connect(dialog, &MivSearchWindowController::searchFinished, [&] { ended = true; });
    dialog->startSearch();
    ASSERT_TRUE(mivtest::waitUntil([&] { return ended; }));
    ASSERT_EQ(dialog->results().size(), 1) << presentedText();
    const QString found = dialog->results().first().pathKey;
    dialog->goToFile();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !controller->searchController(); }));
    MivFilesViewController* panel = right()->activePanel();
    ASSERT_TRUE(mivtest::waitUntil([&] {
        panel = right()->activePanel();
        const MivFileDataPtr shown = panel->context();
        return shown && shown->name() == folderName && listingEnded(panel);
    })) << (panel->context() ? panel->context()->pathKey().toStdString() : std::string());
    ASSERT_TRUE(mivtest::waitUntil([&] {
        const MivFileDataPtr focused = right()->activePanel()->selectedFile();
        return focused && focused->name() == QFileInfo(pattern).fileName();
    })) << found.toStdString();
    EXPECT_TRUE(presented.empty()) << presentedText();
}

TEST_P(WinControllerRemoteServersTest, GoToAFileFoundBelowTheServersFolderShowsItSelectedInItsFolder)
{
    ASSERT_TRUE(QDir().mkpath(m_served + QStringLiteral("/below/deeper")));
    ASSERT_TRUE(writeFile(m_served + QStringLiteral("/below/deeper/found.txt"), kOld));
    goToFound(byAddress(), QStringLiteral("found.txt"), QStringLiteral("deeper"));
}

TEST_P(WinControllerRemoteServersTest, GoToAFileFoundInANetworkPlaceShowsItSelectedInThePlace)
{
    ASSERT_TRUE(QDir().mkpath(m_served + QStringLiteral("/below")));
    ASSERT_TRUE(writeFile(m_served + QStringLiteral("/below/other.txt"), kOld));
    const MivFileDataPtr place = asPlace();
    ASSERT_NE(place, nullptr);
    goToFound(place, QStringLiteral("f.txt"), place->name());
}

INSTANTIATE_TEST_SUITE_P(Servers, WinControllerRemoteServersTest,
                         ::testing::Values(Server::Ftp, Server::WebDav, Server::Sftp),
                         [](const ::testing::TestParamInfo<Server>& info) {
                             switch (info.param) {
                             case Server::Ftp:
                                 return "Ftp";
                             case Server::WebDav:
                                 return "WebDav";
                             case Server::Sftp:
                                 return "Sftp";
                             }
                             return "";
                         });

} // namespace
