/*
 * Feeds the FTP transcript log with lines, from the test itself, from producer threads or from
 * sessions with real FTP servers, and compares what the log collected with what its text view
 * shows. Posting, collecting and showing are separate steps, so the view can lag behind a post:
 * tests poll with waitUntil before they compare, and call settle where nothing more should come.
 * The base fixture installs the controller and then fetches the log through the shared settings
 * context. The server fixture adds FTP servers that stay up for the whole suite.
 */
#include "app/connection/MivFtpTransWindowController.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/NetFileData/MivFtpTranscript.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "app/menu/MivMainMenu.h"
#include "app/settings/MivContext.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"
#include "platform/NotificationBus.h"
#include "support/FtpTestItems.h"
#include "support/FtpTestServer.h"
#include "support/MemoryFileData.h"
#include "support/ShownErrors.h"
#include "support/TransferCopy.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QFile>
#include <QFontDatabase>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <map>
#include <thread>

namespace {

using Log = MivFtpTransWindowController;
using mivtest::FtpTestServer;
using mivtest::MemoryFileData;

// A line as TranscriptCallback posts it.
void post(const QString& text, plat::SystemColor color = plat::SystemColor::ControlText)
{
    // Text and colour go as one typed value under a single key, and the post names no sender.
    // NumberedProducer calls this from its own threads, so nothing here may touch a widget.
    QVariantMap info;
    info.insert(QString::fromLatin1(ksFtpTranscriptLineKey), QVariant::fromValue(MivFtpTranscriptLine{text, color}));
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFTPDebugEventNotification), nullptr, info);
}

// What the view shows, one entry a line.
QStringList shown(const Log* log)
{
    QStringList result;
    // There may be no view before the panel is first shown. An empty QTextDocument still has one
    // block, so without the isEmpty test a view without lines would come back as one empty string.
    if (!log->textView() || log->textView()->document()->isEmpty())
        return result;
    // One block stands for one logged line. That holds because displayText turns line ends inside
    // a message into visible escapes, so a message can't spread over two blocks.
    for (QTextBlock block = log->textView()->document()->begin(); block.isValid(); block = block.next())
        result << block.text();
    return result;
}

// How many lines the view shows, without copying them: a wait that asks
// on every turn of the loop stays cheap while thousands arrive.
int shownCount(const Log* log)
{
    // The same guard as in shown(): blockCount() is 1 for an empty document, which would count as
    // a line.
    if (!log->textView() || log->textView()->document()->isEmpty())
        return 0;
    return log->textView()->document()->blockCount();
}

QColor colorOfLine(const Log* log, int index)
{
    // The index counts from 0. The first fragment's colour stands for the whole line, so the line
    // must exist and must not be empty.
    const QTextBlock block = log->textView()->document()->findBlockByNumber(index);
    return block.begin().fragment().charFormat().foreground().color();
}

// Lets queued refreshes run.
void settle()
{
    // The condition never holds, so the loop turns for the full 30 ms. Use it before checking that
    // nothing was added, where there is no event to wait for.
    mivtest::waitUntil([] { return false; }, std::chrono::milliseconds(30));
}

// The log as the program makes it: through the settings' factory.
class MivFtpTransWindowControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears settings such as the editor font or the window frame that an earlier test may
        // have left. The installation has to exist before ftpTranscript() is asked for, since the
        // log is expected to be the installation's own controller.
        MivContext::resetForTesting();
        m_installation = std::make_unique<Log::Installation>();
        m_log = qobject_cast<Log*>(MivContext::context()->ftpTranscript());
        ASSERT_TRUE(m_log);
        ASSERT_EQ(m_log, m_installation->controller());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the installation goes while the context it was used with is still
        // there.
        m_installation.reset();
        MivContext::resetForTesting();
    }

    std::unique_ptr<Log::Installation> m_installation;
    // Borrowed, not owned: it is the controller of m_installation.
    Log* m_log = nullptr;
};

// Needs no fixture, because displayText is a static function from the raw line to the text shown.
TEST(MivFtpTransWindowControllerText, ServerTextIsShownEscapedAndCutNeverActedOn)
{
    struct Case
    {
        const char* what;
        QString line;
        QString shown;
    };
    const Case cases[] = {
        {"own line end dropped", QStringLiteral("[h] <= Response:  230 ok\r\n"),
         QStringLiteral("[h] <= Response:  230 ok")},
        {"bare line feed", QStringLiteral("[h] ==  Connected\n"), QStringLiteral("[h] ==  Connected")},
        {"escape sequence", QStringLiteral("220 \x1b[31mred\x1b[0m\r\n"), QStringLiteral("220 \\x1B[31mred\\x1B[0m")},
        {"line ends inside", QStringLiteral("a\rb\nc\r\n"), QStringLiteral("a\\rb\\nc")},
        {"NUL, bell, DEL, C1",
         QStringLiteral("x") + QChar(0) + QStringLiteral("\x07\x7f") + QChar(0x85) + QStringLiteral("y"),
         QStringLiteral("x\\x00\\x07\\x7F\\x85y")},
        {"tab kept", QStringLiteral("a\tb\n"), QStringLiteral("a\tb")},
        {"bidi override and separators",
         QStringLiteral("name") + QChar(0x202E) + QStringLiteral("txt") + QChar(0x2028) + QChar(0x2029),
         QStringLiteral("name\\u202Etxt\\u2028\\u2029")},
        {"lone surrogate", QStringLiteral("caf") + QChar(0xDC80), QStringLiteral("caf\\uDC80")},
        {"letters beyond the BMP kept", QStringLiteral("caf\u00e9 \U0001F600\n"),
         QStringLiteral("caf\u00e9 \U0001F600")},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Log::displayText(c.line), c.shown) << c.what;

    // A megabyte reply is cut, with how much was left out.
    const QString huge =
        QStringLiteral("[h] <= Response:  ") + QString(1 << 20, QLatin1Char('A')) + QStringLiteral("\r\n");
    const QString cut = Log::displayText(huge);
    const qsizetype kept = Log::kLongestShownLine;
    EXPECT_EQ(cut.left(kept), huge.left(kept));
    // The 2 is the CR LF, which is dropped before the count. The text has 18 characters of prefix
    // and 1048576 letters, so the note gives 1048594 minus the limit.
    EXPECT_EQ(cut.mid(kept), QStringLiteral("… (%1 more characters)").arg(huge.size() - 2 - kept));
    // Escapes count against the limit too: a flood of ESC bytes stays bounded.
    const QString escapes(1 << 20, QChar(0x1b));
    // Each ESC grows to four characters, so a limit on the input alone would let through four
    // times as much. The 64 spare characters leave room for the note on what was left out.
    EXPECT_LT(Log::displayText(escapes).size(), kept + 64);
}

// Collecting doesn't depend on the window: lines() grows with each post while there is no window
// or a hidden one, and the view catches up when it is opened.
TEST_F(MivFtpTransWindowControllerTest, LinesCollectedBeforeTheWindowAndWhileItIsHiddenAllShowOnceInOrder)
{
    post(QStringLiteral("[h.test] ==  Connected to h.test\n"));
    post(QStringLiteral("[h.test] <= Response:  220 \x1b[2Jready\r\n"), plat::SystemColor::SystemGreen);
    settle();
    EXPECT_EQ(m_log->window(), nullptr) << "no window until it is asked for";
    EXPECT_EQ(m_log->lines().size(), 2);

    // The main window's command opens it.
    MivWinController window;
    MivMainMenu menu(window.window()->menuBar(), &window);
    QAction* command = menu.action(QStringLiteral("showFtpTranscript:"));
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->isEnabled());
    // Triggering the menu's action tests the whole way from the command to the log, which a direct
    // call of showPanel() would skip.
    command->trigger();
    ASSERT_TRUE(m_log->window());
    EXPECT_TRUE(m_log->window()->isVisible());
    ASSERT_TRUE(mivtest::waitUntil([&] { return shown(m_log).size() == 2; }));
    EXPECT_EQ(shown(m_log), (QStringList{QStringLiteral("[h.test] ==  Connected to h.test"),
                                         QStringLiteral("[h.test] <= Response:  220 \\x1B[2Jready")}));
    // The expected colours are resolved with the view's own palette and not written as fixed
    // values, so the check holds under a light or a dark theme.
    const QPalette palette = m_log->textView()->palette();
    EXPECT_EQ(colorOfLine(m_log, 0), plat::Color::fromSystem(plat::SystemColor::ControlText).resolved(palette));
    EXPECT_EQ(colorOfLine(m_log, 1), plat::Color::fromSystem(plat::SystemColor::SystemGreen).resolved(palette));

    // Close hides it and keeps the frame; logging goes on.
    m_log->window()->move(40, 50);
    m_log->closeButton()->click();
    EXPECT_FALSE(m_log->window()->isVisible());
    // Only the presence of a stored frame is checked, not that it holds the position 40, 50.
    EXPECT_FALSE(MivContext::context()->dict().value(Log::kFrameKey).toByteArray().isEmpty());
    post(QStringLiteral("[h.test] => Command:  USER u\r\n"), plat::SystemColor::SystemBlue);
    settle();
    EXPECT_EQ(m_log->lines().size(), 3);

    command->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return shown(m_log).size() == 3; }));
    EXPECT_EQ(shown(m_log).last(), QStringLiteral("[h.test] => Command:  USER u"));
    EXPECT_EQ(colorOfLine(m_log, 2), plat::Color::fromSystem(plat::SystemColor::SystemBlue).resolved(palette));
    // The wait above ends as soon as three lines are there. A late refresh that added a line again
    // would only be seen after more turns of the loop.
    settle();
    EXPECT_EQ(shown(m_log).size(), 3) << "nothing shown twice";
    EXPECT_EQ(m_log->lines(), shown(m_log));
    m_log->closeAction();
}

TEST_F(MivFtpTransWindowControllerTest, FontIsTheEditorFontElseTheFixedFontAtEleven)
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QString installed = QStringLiteral("DejaVu Sans Mono");
    // Without this font the first and last cases would get the fallback family, so the test stops
    // here with a clear reason.
    ASSERT_TRUE(MivContext::fontExists(installed)) << "the test needs fonts-dejavu-core";
    struct Case
    {
        QString family;
        QVariant size;
        QString expectedFamily;
        double expectedSize;
    };
    // Family and size fall back separately. An unknown family still keeps its size of 13.5, and a
    // size that is no number gives 11 while the installed family stays.
    const Case cases[] = {
        {installed, qint64(14), installed, 14},
        {QString(), QVariant(), fixed.family(), 11},
        {QStringLiteral("No Such Family 7f3a"), QVariant(), fixed.family(), 11},
        {QStringLiteral("No Such Family 7f3a"), 13.5, fixed.family(), 13.5},
        {installed, QStringLiteral("not a size"), installed, 11},
    };
    const auto context = MivContext::context();
    for (const Case& c : cases) {
        context->setEditorFontName(c.family);
        context->setEditorFontSize(c.size);
        const QFont font = Log::transcriptFont(context.get());
        EXPECT_EQ(font.family(), c.expectedFamily) << c.family.toStdString();
        EXPECT_EQ(font.pointSizeF(), c.expectedSize) << c.family.toStdString();
    }

    // The view takes the font of the settings when it is made.
    context->setEditorFontName(QString());
    // The last case above left its own values in the settings. Both must be cleared before
    // showPanel(), because a later change isn't what this check is about.
    context->setEditorFontSize(QVariant());
    m_log->showPanel();
    EXPECT_EQ(m_log->textView()->font().family(), fixed.family());
    EXPECT_EQ(m_log->textView()->font().pointSizeF(), 11);
    m_log->closeAction();
}

// A producer that numbers its lines, from a thread of its own.
class NumberedProducer
{
public:
    explicit NumberedProducer(int id, int limit = std::numeric_limits<int>::max())
        : m_thread([this, id, limit] {
            // Ends at the limit or at the first look at m_stop after stop(), whichever comes
            // first. With the default limit it runs until it is stopped.
            for (int i = 0; i < limit && !m_stop; ++i) {
                post(QStringLiteral("[p%1] %2\n").arg(id).arg(i));
                // Counted after the post, so count() never runs ahead of the lines posted, but it
                // can be one behind while a post is under way.
                m_count = i + 1;
            }
        })
    {
    }
    ~NumberedProducer() { stop(); }
    // The producer never waits for the GUI thread, so joining here is safe.
    void stop()
    {
        m_stop = true;
        // The test may call stop() and the destructor calls it again; joining a thread twice would
        // throw. After the join count() is final.
        if (m_thread.joinable())
            m_thread.join();
    }
    int count() const { return m_count; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    // Must stay the last member. Members are initialised in the order of declaration, and the
    // thread reads m_stop and m_count as soon as it starts.
    std::thread m_thread;
};

TEST_F(MivFtpTransWindowControllerTest, ClearWhileLinesComeKeepsExactlyTheLinesAfterIt)
{
    m_log->showPanel();
    NumberedProducer producer(0);
    // Lets some lines pile up first, so the clear has something to remove and the first line left
    // can't be number 0.
    ASSERT_TRUE(mivtest::waitUntil([&] { return shown(m_log).size() >= 50; }));
    m_log->clearButton()->click();
    // Read after the click, while the producer runs on, so it is an upper bound for the clear and
    // not its exact place.
    const int atClear = producer.count();
    ASSERT_TRUE(mivtest::waitUntil([&] { return producer.count() > atClear + 500; }));
    // Stop before reading the total: only then is total - 1 the number of the last line posted,
    // which the wait below looks for.
    producer.stop();
    const int total = producer.count();
    ASSERT_TRUE(mivtest::waitUntil(
        [&] { return !shown(m_log).isEmpty() && shown(m_log).last() == QStringLiteral("[p0] %1").arg(total - 1); }));

    // A contiguous run up to the last line: nothing from before the clear,
    // nothing lost or doubled after it.
    const QStringList lines = shown(m_log);
    // Skips the five characters of "[p0] ", so "[p0] 81" gives 81.
    const int first = lines.first().mid(5).toInt();
    EXPECT_GT(first, 0);
    EXPECT_LE(first, atClear + 1);
    ASSERT_EQ(lines.size(), total - first);
    for (int i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], QStringLiteral("[p0] %1").arg(first + i));
    EXPECT_EQ(m_log->lines(), lines);
    m_log->closeAction();
}

TEST_F(MivFtpTransWindowControllerTest, FourThreadsAtOnceLoseNoLineAndKeepEachOrder)
{
    m_log->showPanel();
    constexpr int kPerThread = 4000;
    {
        // Held by pointer, since a producer with its thread and atomics can't be moved. Leaving
        // the block, also through a failed assertion, stops and joins all four.
        std::vector<std::unique_ptr<NumberedProducer>> producers;
        for (int id = 0; id < 4; ++id)
            producers.push_back(std::make_unique<NumberedProducer>(id, kPerThread));
        // 16,000 lines through the checking build on two busy processors
        // take longer than the usual bound.
        ASSERT_TRUE(mivtest::waitUntil([&] { return shownCount(m_log) == 4 * kPerThread; }, std::chrono::minutes(3)))
            << shownCount(m_log) << " lines shown";
    }
    settle();
    // The next number due from each thread. Lines of different threads may mix freely; only the
    // order within one thread is fixed.
    int next[4] = {0, 0, 0, 0};
    for (const QString& line : shown(m_log)) {
        // The id is the single digit after "[p", so this check works for at most ten producers.
        const int id = line.mid(2, 1).toInt();
        ASSERT_EQ(line, QStringLiteral("[p%1] %2").arg(id).arg(next[id])) << "lost, doubled or out of order";
        ++next[id];
    }
    m_log->closeAction();
}

// A real conversation with pyftpdlib, the window shown.
class MivFtpTransWindowServerTest : public MivFtpTransWindowControllerTest
{
protected:
    // Distinctive, so a match in the log can't be chance.
    static constexpr const char* kPassword = "Pa55-w0rd-xyz";

    static void TearDownTestSuite()
    {
        // The servers' roots lie inside the folder, so the servers have to go first.
        s_servers.clear();
        s_folder.reset();
    }

    static FtpTestServer* server(const QString& kind)
    {
        if (!s_folder)
            s_folder = std::make_unique<QTemporaryDir>();
        // The first request for a kind creates a null entry and starts its server; later requests
        // share it, with any files earlier tests left in its root. After a failed start the entry
        // stays null, so callers must check the result.
        auto& server = s_servers[kind];
        if (!server) {
            FtpTestServer::Options options;
            options.password = QString::fromLatin1(kPassword);
            QString why;
            server = FtpTestServer::startPyftpdlib(s_folder->filePath(kind), options, &why);
            EXPECT_NE(server, nullptr) << why.toStdString();
            if (server) {
                // Opening for writing is enough to create the file. session() expects a listing
                // that isn't empty.
                QFile listed(server->root() + QStringLiteral("/listed.txt"));
                EXPECT_TRUE(listed.open(QIODevice::WriteOnly));
            }
        }
        return server.get();
    }

    void SetUp() override
    {
        MivFtpTransWindowControllerTest::SetUp();
        mivtest::failOnShownErrors();
    }
    void TearDown() override
    {
        // Keeps the handler for shown errors from outlasting this fixture.
        MivErrorPresenter::setPresentationHandler({});
        MivFtpTransWindowControllerTest::TearDown();
    }

    // A root on the server as host names it, made as the program makes it.
    static std::shared_ptr<MivFtpFileData> root(const FtpTestServer& server, const QString& host, bool log = true)
    {
        QUrl url = server.url(QStringLiteral("ftp"), QStringLiteral("tester"), QString::fromLatin1(kPassword));
        // Only the name changes and the port stays, so the host must still lead to this machine.
        // The log puts this name in front of each line.
        url.setHost(host);
        auto item = MivUrlFileData::createWithURL<MivFtpFileData>(url, false);
        item->setLogEnabled(log);
        item->openRootForOwner(MivNetworkRootData::sharedInstance());
        return item;
    }

    // Runs the FTP work on a worker while the GUI thread turns, as a panel does.
    static void onWorker(const std::function<void()>& work)
    {
        // Waiting in get() at once would stop the GUI thread's loop, which has to bring the lines
        // to the view. If the wait below times out, the future's destructor still blocks until the
        // work ends, so the references it captured stay valid.
        auto done = std::async(std::launch::async, work);
        ASSERT_TRUE(
            mivtest::waitUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        done.get();
    }

    // Connects, lists, uploads and downloads one file.
    static void session(const std::shared_ptr<MivFtpFileData>& item, const QByteArray& payload)
    {
        plat::Error error;
        ASSERT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        QList<MivFileDataPtr> listed = item->listElements(true, {}, &error);
        EXPECT_FALSE(listed.isEmpty()) << error.description().toStdString();
        const auto source = MemoryFileData::create(QStringLiteral("payload.bin"), payload);
        const auto remote = mivtest::ftpitems::entry(item, QStringLiteral("payload.bin"));
        mivtest::PumpCopy up(MivCopyContext::create(), MivCopyContext::create());
        EXPECT_TRUE(up.run(source, remote, 65536, &error)) << error.description().toStdString();
        for (const auto& [side, context] : {std::pair{MivFileDataPtr(source), up.sourceContext()},
                                            std::pair{MivFileDataPtr(remote), up.targetContext()}}) {
            // Only sides that implement IMivCopyFile have a context to close. The upload's
            // contexts are closed before the same remote item becomes the source of the download.
            if (auto* file = dynamic_cast<IMivCopyFile*>(side.get()))
                file->closeContext(context);
        }
        const auto back = MemoryFileData::create(QStringLiteral("back"));
        mivtest::PumpCopy down(MivCopyContext::create(), MivCopyContext::create());
        EXPECT_TRUE(down.run(remote, back, 65536, &error)) << error.description().toStdString();
        for (const auto& [side, context] : {std::pair{MivFileDataPtr(remote), down.sourceContext()},
                                            std::pair{MivFileDataPtr(back), down.targetContext()}}) {
            if (auto* file = dynamic_cast<IMivCopyFile*>(side.get()))
                file->closeContext(context);
        }
        // Uploaded and fetched back, so equal bytes vouch for both directions.
        EXPECT_EQ(back->data(), payload);
        item->close();
    }

    // Static, because gtest makes a new fixture object for each test, and the servers must outlive
    // it.
    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::map<QString, std::unique_ptr<FtpTestServer>> s_servers;
};

TEST_F(MivFtpTransWindowServerTest, ASessionShowsCommandsAndRepliesButNoPasswordAndNoData)
{
    FtpTestServer* site = server(QStringLiteral("first"));
    ASSERT_NE(site, nullptr);
    // Names and bytes that only travel as data.
    QFile listed(site->root() + QStringLiteral("/only-in-the-listing-5e1c.txt"));
    ASSERT_TRUE(listed.open(QIODevice::WriteOnly));
    listed.close();
    const QByteArray payload = QByteArray("PAYLOAD-BYTES-91b2\n").repeated(200);

    m_log->showPanel();
    onWorker([&] { session(root(*site, QStringLiteral("127.0.0.1")), payload); });
    // Equal sizes mean the view has caught up with the log. Without the second condition 0 == 0
    // would end the wait too early.
    ASSERT_TRUE(
        mivtest::waitUntil([&] { return shown(m_log).size() == m_log->lines().size() && !shown(m_log).isEmpty(); }));
    const QStringList lines = shown(m_log);
    EXPECT_TRUE(lines.contains(QStringLiteral("[127.0.0.1] => Command:  USER tester")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[127.0.0.1] => Command:  PASS *****")));
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
        // Code 226 reports a finished data transfer. The words after it are the server's own
        // choice, so only the start is compared.
        return line.startsWith(QLatin1String("[127.0.0.1] <= Response:  226"));
    }));
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QLatin1String("[127.0.0.1] "))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String(kPassword))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("only-in-the-listing"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("PAYLOAD-BYTES"))) << line.toStdString();
    }

    // With the item's logging off, the same session logs nothing.
    m_log->clearAction();
    onWorker([&] { session(root(*site, QStringLiteral("127.0.0.1"), false), payload); });
    // An empty log could also mean lines that are still on their way, so they get time to arrive.
    settle();
    EXPECT_EQ(m_log->lines(), QStringList());
    EXPECT_EQ(shown(m_log), QStringList());
    m_log->closeAction();
}

TEST_F(MivFtpTransWindowServerTest, TwoServersAtOnceInterleaveEachUnderItsOwnHost)
{
    FtpTestServer* first = server(QStringLiteral("first"));
    FtpTestServer* second = server(QStringLiteral("second"));
    ASSERT_TRUE(first && second);
    m_log->showPanel();
    const QByteArray payload("two hosts\n");
    // Two names for the loopback host tell the conversations apart.
    onWorker([&] {
        // This session gets a thread of its own while the other runs on the worker, so the two
        // conversations really overlap.
        auto other =
            std::async(std::launch::async, [&] { session(root(*second, QStringLiteral("localhost")), payload); });
        session(root(*first, QStringLiteral("127.0.0.1")), payload);
        other.get();
    });
    ASSERT_TRUE(
        mivtest::waitUntil([&] { return shown(m_log).size() == m_log->lines().size() && !shown(m_log).isEmpty(); }));
    std::map<QString, QStringList> commands;
    for (const QString& line : shown(m_log)) {
        // Takes "[localhost" from "[localhost] => ..." and drops the bracket.
        const QString host = line.section(QLatin1Char(']'), 0, 0).mid(1);
        ASSERT_TRUE(host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")) << line.toStdString();
        const qsizetype at = line.indexOf(QLatin1String("=> Command:  "));
        // 13 is the length of "=> Command:  ". The first word after it is the command, so "PASS
        // *****" is kept as "PASS".
        if (at >= 0)
            commands[host] << line.mid(at + 13).section(QLatin1Char(' '), 0, 0);
    }
    // Each host's conversation is whole and in its own order.
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        const QStringList& sent = commands[host];
        // Must come before the next check: with PASS at 0 and USER missing, -1 would equal 0 - 1
        // and the comparison would pass.
        ASSERT_GE(sent.indexOf(QStringLiteral("PASS")), 1) << host.toStdString();
        EXPECT_EQ(sent.indexOf(QStringLiteral("USER")), sent.indexOf(QStringLiteral("PASS")) - 1) << host.toStdString();
        EXPECT_TRUE(sent.contains(QStringLiteral("STOR"))) << host.toStdString();
        EXPECT_TRUE(sent.contains(QStringLiteral("RETR"))) << host.toStdString();
    }
    m_log->closeAction();
}

} // namespace
