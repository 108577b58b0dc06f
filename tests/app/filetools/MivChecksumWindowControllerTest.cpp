/*
 * Exercises the checksum window from outside: calculating sums over real and in-memory items,
 * importing and exporting lists, verifying them and stopping a running job. The fixture builds a
 * small tree in a temporary folder, and makeWindow puts a controller over chosen items in
 * calculate or verify mode. Work is asynchronous, so run and import hook up the finishing signal,
 * start the action and wait before a test looks at rows or buttons. Expected sums come from the
 * coreutils programs, or from zlib for tag 5, not from the code under test.
 */
#include "app/filetools/MivChecksumWindowController.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivExec.h"
#include "FileData/MivUpFolderData.h"
#include "app/filetools/MivChecksumTableModel.h"
#include "platform/Path.h"
#include "support/MemoryFileData.h"
#include "support/NamedPipe.h"
#include "support/PresentedErrors.h"
#include "support/RandomBytes.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <condition_variable>
#include <mutex>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using mivtest::MemoryFileData;

MivFileDataPtr local(const QString& path) { return MivLocalFileData::createWithPath<MivLocalFileData>(path); }

// Makes the folders above the file first, so a nested path such as sub/deeper/c needs no
// preparation by the caller.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The tool's output in the folder; null when it failed.
QByteArray tool(const QString& program, const QStringList& arguments, const QString& folder, int* exitCode = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Also false when the program could not be started. The exit code is then left untouched,
    // which is why callers that look at it preset -1.
    if (!process.waitForFinished(60000))
        return QByteArray();
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// Indexed by tag minus one: tag 1 is md5sum, tag 4 sha512sum. Tag 5 has no entry and must be
// handled before the lookup.
const char* const kTools[] = {"md5sum", "sha1sum", "sha256sum", "sha512sum"};

QString referenceSum(int tag, const QString& path)
{
    if (tag == 5) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray bytes = file.readAll();
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
        // Eight digits with leading zeros, then upper case, the form the window shows for this
        // tag: a sum of 0xab12 becomes 0000AB12.
        return QStringLiteral("%1").arg(qulonglong(crc), 8, 16, QLatin1Char('0')).toUpper();
    }
    // The tools print the digits, blanks and then the name, so the text before the first blank is
    // the sum. When the tool fails the result is an empty string, which equals no real sum.
    return QString::fromLatin1(
        tool(QString::fromLatin1(kTools[tag - 1]), {path}, QDir::tempPath()).split(' ').value(0));
}

class ChecksumWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("tree"));
        writeFile(m_root + QStringLiteral("/a.txt"), "alpha\n");
        writeFile(m_root + QStringLiteral("/.hidden"), mivtest::randomBytes(70000, 3));
        writeFile(m_root + QStringLiteral("/sub/b.bin"), mivtest::randomBytes(200001, 4));
        writeFile(m_root + QStringLiteral("/sub/deeper/c"), QByteArray());
        // Above the folder a list verifies against.
        writeFile(m_dir.filePath(QStringLiteral("outside")), "secret\n");
    }

    using Window = std::unique_ptr<MivChecksumWindowController>;

    static Window makeWindow(const QList<MivFileDataPtr>& items, bool verify)
    {
        Window window(new MivChecksumWindowController(items, verify));
        window->window();
        return window;
    }
    static void run(MivChecksumWindowController& window, const std::function<void()>& action)
    {
        bool finished = false;
        // Connected before the action starts, so a signal sent while the action is still on the
        // stack counts too.
        const auto connection =
            QObject::connect(&window, &MivChecksumWindowController::jobFinished, [&] { finished = true; });
        action();
        // Not a fatal check: after a timeout the connection must still be cut, because its lambda
        // writes to a local of this call and the window lives on and may finish another job.
        EXPECT_TRUE(mivtest::waitUntil([&] { return finished; }));
        QObject::disconnect(connection);
    }
    // The counterpart of run for importFinished. That signal is awaited for failed imports as
    // well, so the controller has to send it on both outcomes.
    static void import(MivChecksumWindowController& window, const QString& path)
    {
        bool finished = false;
        const auto connection =
            QObject::connect(&window, &MivChecksumWindowController::importFinished, [&] { finished = true; });
        window.importFile(path);
        EXPECT_TRUE(mivtest::waitUntil([&] { return finished; }));
        QObject::disconnect(connection);
    }
    static QHash<QString, QString> column(const MivChecksumWindowController& window, bool verifyColumn)
    {
        QHash<QString, QString> texts;
        for (const MivChecksumRow& row : window.rows())
            texts.insert(row.path, verifyColumn ? row.verify : row.checksum);
        return texts;
    }

    QTemporaryDir m_dir;
    QString m_root;
};

} // namespace

// A selected folder gives a row for every file below it, hidden ones
// included, and none for folders or the parent row; each checksum equals
// the reference tool's.
TEST_F(ChecksumWindow, CalculateOverAFolderMatchesTheTools)
{
    const MivFileDataPtr folder = local(m_root);
    const QList<MivFileDataPtr> selection = {
        std::make_shared<MivUpFolderData>(local(m_dir.path())), local(m_root + QStringLiteral("/sub")),
        local(m_root + QStringLiteral("/a.txt")), local(m_root + QStringLiteral("/.hidden"))};
    Window window = makeWindow(selection, false);
    EXPECT_EQ(window->context(), m_root);
    EXPECT_FALSE(window->exportButton()->isEnabled());
    const QStringList files = {QStringLiteral("/sub/b.bin"), QStringLiteral("/sub/deeper/c"), QStringLiteral("/a.txt"),
                               QStringLiteral("/.hidden")};
    for (int tag = 1; tag <= 5; ++tag) {
        SCOPED_TRACE(tag);
        window->setSelectedTag(tag);
        run(*window, [&] { window->calculateAction(); });
        const QHash<QString, QString> sums = column(*window, false);
        ASSERT_EQ(sums.size(), files.size());
        for (const QString& file : files)
            EXPECT_EQ(sums.value(m_root + file), referenceSum(tag, m_root + file)) << file.toStdString();
        EXPECT_EQ(window->saveExt(), MivChecksumFile::extensionForTag(tag));
        EXPECT_TRUE(window->exportButton()->isEnabled());
        EXPECT_FALSE(window->calculateButton()->isHidden());
    }
}

// Items that are no local files are read through their download side; one
// whose reading fails gets a red row without a checksum, and the rest go on.
TEST_F(ChecksumWindow, NonLocalItemsAndAFailingRead)
{
    const QByteArray bytes = mivtest::randomBytes(150000, 9);
    auto good = MemoryFileData::create(QStringLiteral("good"), bytes);
    // At no more than 30000 bytes a chunk, the 150000 bytes take at least five pieces, so the sum
    // has to carry over from one to the next.
    good->downloadOptions.maxChunk = 30000;
    auto bad = MemoryFileData::create(QStringLiteral("bad"), bytes);
    // The failure comes when part of the content has already been taken in; a sum of that part
    // must not be shown.
    bad->downloadOptions.failAfter = 1000;
    auto after = MemoryFileData::create(QStringLiteral("after"), "x");
    // The same bytes on disk let the external tool hash what the in-memory item delivers.
    writeFile(m_dir.filePath(QStringLiteral("same")), bytes);
    Window window = makeWindow({good, bad, after}, false);
    window->setSelectedTag(3);
    run(*window, [&] { window->calculateAction(); });
    ASSERT_EQ(window->rows().size(), 3);
    EXPECT_EQ(window->rows().at(0).checksum, referenceSum(3, m_dir.filePath(QStringLiteral("same"))));
    EXPECT_FALSE(window->rows().at(0).error);
    EXPECT_EQ(window->rows().at(1).checksum, MivChecksumJob::noChecksumText());
    EXPECT_TRUE(window->rows().at(1).error);
    const QModelIndex badIndex = window->model()->index(1, 0);
    EXPECT_TRUE(window->model()->data(badIndex, Qt::ForegroundRole).isValid()) << "the row is drawn red";
    EXPECT_EQ(window->rows().at(2).checksum.size(), 64);
}

// Stop and the sheet's Cancel both end the job after the buffer in hand:
// the file being read gets no checksum and later items no row.
TEST_F(ChecksumWindow, StopAndCancelEndTheJobAfterTheCurrentBuffer)
{
    for (const bool viaSheet : {false, true}) {
        SCOPED_TRACE(viaSheet ? "sheet cancelled" : "stop");
        // The item has to span more than one buffer, or a job that ignored the stop would also end
        // with a count of 1.
        auto slow = MemoryFileData::create(QStringLiteral("slow"), mivtest::randomBytes(20 * 65536, 5));
        auto later = MemoryFileData::create(QStringLiteral("later"), "x");
        Window window = makeWindow({slow, later}, false);
        QWidget parent;
        bool sheetEnded = false;
        if (viaSheet) {
            parent.show();
            window->showModalSheetForWindow(&parent, [&](int result) {
                EXPECT_EQ(result, MivModalWindowController::kResponseAbort);
                sheetEnded = true;
            });
        }
        std::mutex lock;
        std::condition_variable stopped;
        bool answered = false;
        int buffers = 0;
        QPointer<MivChecksumWindowController> target(window.get());
        window->setJobHook([&, target, viaSheet](MivChecksumJob& job) {
            job.setProgressHook([&, target, viaSheet](qsizetype) {
                // Later buffers are counted but do not block, so a job that kept reading shows up
                // as a count above 1 instead of a hang.
                if (++buffers != 1)
                    return;
                // The user's click arrives on the GUI thread while this
                // buffer is in hand; the worker goes on once it was handled.
                MivExec::runOnMainThreadAsync([&, target, viaSheet] {
                    if (target)
                        viaSheet ? target->cancelAction() : target->stopAction();
                    // The flag is set after the stop or cancel has returned and under the lock, so
                    // the worker cannot resume before the request is in place or miss the wake-up.
                    std::lock_guard held(lock);
                    answered = true;
                    stopped.notify_all();
                });
                std::unique_lock held(lock);
                // The predicate covers an answer that came before the wait began as well as a
                // spurious wake-up. This works only while the main thread keeps handling posted
                // calls during the wait in run.
                stopped.wait(held, [&] { return answered; });
            });
        });
        run(*window, [&] { window->calculateAction(); });
        EXPECT_EQ(buffers, 1);
        ASSERT_EQ(window->rows().size(), 1);
        EXPECT_EQ(window->rows().at(0).checksum, MivChecksumJob::noChecksumText());
        EXPECT_FALSE(window->isRunning());
        // The sheet may report its end later than the job does, so that is waited for.
        if (viaSheet)
            EXPECT_TRUE(mivtest::waitUntil([&] { return sheetEnded; }));
        else
            EXPECT_TRUE(window->stopButton()->isHidden());
    }
}

// A list made by sha256sum (text mode, relative names) verifies against the
// panel's folder; the window's own forms, upper-case digits and names with
// or without "*" too. Names that reach outside the folder are not looked
// up, and a named pipe is refused instead of waited on.
TEST_F(ChecksumWindow, VerifyAgainstTheFolderOfThePanel)
{
    int status = -1;
    // Run inside the tree, so the names in the list are relative to it.
    QByteArray list =
        tool(QStringLiteral("sha256sum"), {QStringLiteral("a.txt"), QStringLiteral("sub/b.bin")}, m_root, &status);
    ASSERT_EQ(status, 0);
    const QByteArray aSum = list.left(64);
    // A SHA-256 sum has 64 digits; those of the second line start right after the first newline.
    const QByteArray bSum = list.mid(list.indexOf('\n') + 1, 64);
    list += aSum.toUpper() + " *a.txt\n";
    list += bSum + " *./sub/b.bin\n";
    list += QByteArray(64, '0') + " *a.txt\n";
    list += aSum + " *missing\n";
    // The file exists and the sum given is that of a.txt, so looking it up would yield the text
    // for a wrong sum. The expected text for not found shows that it was not compared.
    list += aSum + "  ../outside\n";
    list += aSum + " *" + plat::Path::toNative(m_dir.filePath(QStringLiteral("outside"))) + "\n";
    list += aSum + " *pipe\n";
    // The timer frees a reader stuck on the pipe after 20 seconds, so a mistake fails the test
    // instead of hanging it.
    mivtest::NamedPipe pipe(m_root + QStringLiteral("/pipe"), std::chrono::seconds(20));
    ASSERT_TRUE(pipe.isValid());
    // The list lives elsewhere: names resolve against the panel's folder.
    const QString listPath = m_dir.filePath(QStringLiteral("lists/sums.sha256"));
    writeFile(listPath, list);

    Window window = makeWindow({local(m_root)}, true);
    EXPECT_EQ(plat::Path::fromFileUrl(window->saveURL()), m_root);
    EXPECT_FALSE(window->verifyButton()->isEnabled());
    // Differs from the tag of the list's extension, so the change to 3 can be seen.
    window->setSelectedTag(1);
    import(*window, listPath);
    EXPECT_EQ(window->selectedTag(), 3) << "the extension picks the algorithm";
    ASSERT_EQ(window->rows().size(), 9);
    EXPECT_TRUE(window->verifyButton()->isEnabled());
    run(*window, [&] { window->verifyAction(); });

    const QString ok = MivChecksumJob::okText();
    const QString notFound = MivChecksumJob::notFoundText();
    // In the order of the list: the tool's two lines, the upper-case and the ./ form, the sum of
    // zeros, then the missing name, the two names outside and the pipe.
    const QStringList expected = {ok, ok, ok, ok, MivChecksumJob::wrongText(), notFound, notFound, notFound, notFound};
    QStringList outcomes;
    for (const MivChecksumRow& row : window->rows())
        outcomes << row.verify;
    EXPECT_EQ(outcomes, expected);
    EXPECT_TRUE(window->rows().at(8).error) << "the pipe's row shows the refusal";
    EXPECT_FALSE(pipe.releasedByTimer()) << "the verification waited on the pipe";
    EXPECT_FALSE(window->verifyButton()->isHidden());
    EXPECT_TRUE(window->importButton()->isEnabled());
}

// An export of each algorithm is a list the coreutils tools accept (the
// SFV one is checked by the window), and imported into the verify window it
// verifies every file.
TEST_F(ChecksumWindow, ExportThenImportRoundTripsEachAlgorithm)
{
    const QList<MivFileDataPtr> selection = {local(m_root + QStringLiteral("/a.txt")),
                                             local(m_root + QStringLiteral("/sub"))};
    Window calculate = makeWindow(selection, false);
    for (int tag = 1; tag <= 5; ++tag) {
        SCOPED_TRACE(tag);
        calculate->setSelectedTag(tag);
        run(*calculate, [&] { calculate->calculateAction(); });
        // The list lies in the folder its names start from, where the tool below is run as well.
        const QString listPath = m_root + QStringLiteral("/list.") + calculate->saveExt();
        bool written = false;
        bool done = false;
        // Two flags, because a failed export ends the wait too and must then show up as not
        // written.
        const auto connection = QObject::connect(calculate.get(), &MivChecksumWindowController::exportFinished,
                                                 [&](bool ok) { written = ok, done = true; });
        calculate->exportToFile(listPath);
        ASSERT_TRUE(mivtest::waitUntil([&] { return done; }));
        QObject::disconnect(connection);
        ASSERT_TRUE(written);
        if (tag <= 4) {
            int status = -1;
            tool(QString::fromLatin1(kTools[tag - 1]), {QStringLiteral("-c"), listPath}, m_root, &status);
            EXPECT_EQ(status, 0) << "the tool rejects the export";
        }

        Window verify = makeWindow({local(m_root)}, true);
        import(*verify, listPath);
        EXPECT_EQ(verify->selectedTag(), tag);
        // These are a.txt and the two files below sub; .hidden was not selected.
        ASSERT_EQ(verify->rows().size(), 3);
        run(*verify, [&] { verify->verifyAction(); });
        for (const MivChecksumRow& row : verify->rows())
            EXPECT_EQ(row.verify, MivChecksumJob::okText()) << row.path.toStdString();
        QFile::remove(listPath);
    }
}

// A list that cannot be read is shown in an alert and leaves the table
// empty; an extension that selects nothing (case counts) keeps the
// algorithm chosen; a second import replaces the first one's rows.
TEST_F(ChecksumWindow, ImportErrorsExtensionsAndReplacement)
{
    Window window = makeWindow({local(m_root)}, true);
    const QString sums = m_dir.filePath(QStringLiteral("sums.MD5"));
    writeFile(sums, "abc *one\nabc *two\n");
    // Neither the tag of md5 nor that of the later sfv list, so a wrong pick from the capital
    // extension would show.
    window->setSelectedTag(2);
    import(*window, sums);
    EXPECT_EQ(window->selectedTag(), 2);
    EXPECT_EQ(window->rows().size(), 2);

    const QString sfv = m_dir.filePath(QStringLiteral("other.sfv"));
    writeFile(sfv, "one 0000ABCD\n");
    import(*window, sfv);
    EXPECT_EQ(window->selectedTag(), 5);
    ASSERT_EQ(window->rows().size(), 1);
    EXPECT_EQ(window->rows().first().checksum, QStringLiteral("0000ABCD"));

    // In place before the import, so that the alert it raises is recorded here.
    mivtest::PresentedErrors presented;
    import(*window, m_dir.filePath(QStringLiteral("tree")));
    ASSERT_EQ(presented.count(), 1);
    EXPECT_EQ(presented.errors().first().domain(), QStringLiteral("com.quorvex.MivFileOperationErrorDomain"));
    // The row of the earlier sfv list has to go even though the new import failed.
    EXPECT_TRUE(window->rows().isEmpty());
    EXPECT_FALSE(window->verifyButton()->isEnabled());
}

// Names from a list are text, in the cells and in their tool tips.
TEST_F(ChecksumWindow, NamesAreShownAsPlainText)
{
    Window window = makeWindow({local(m_root)}, true);
    const QString list = m_dir.filePath(QStringLiteral("markup.md5"));
    writeFile(list, "abc *<img src=x><b>bold</b>\n");
    import(*window, list);
    ASSERT_EQ(window->rows().size(), 1);
    const QModelIndex cell = window->model()->index(0, MivChecksumTableModel::PathColumn);
    EXPECT_EQ(window->model()->data(cell).toString(), QStringLiteral("*<img src=x><b>bold</b>"));
    // Qt renders a tool tip that looks like markup as rich text, so the name has to be escaped
    // there; the cell above holds it unescaped.
    const QString tip = window->model()->data(cell, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;img src=x&gt;&lt;b&gt;bold&lt;/b&gt;"))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
}

// A link to a folder above, met inside a selected folder, is not entered:
// the walk ends, with each file once.
TEST_F(ChecksumWindow, LinksInsideTheWalkAreNotEntered)
{
    // The link leads from sub back to the tree, which holds sub again; following it would go round
    // and also bring in a.txt.
    ASSERT_EQ(::symlink("..", plat::Path::toNative(m_root + QStringLiteral("/sub/up")).constData()), 0);
    Window window = makeWindow({local(m_root + QStringLiteral("/sub"))}, false);
    run(*window, [&] { window->calculateAction(); });
    QStringList paths;
    for (const MivChecksumRow& row : window->rows())
        paths << row.path;
    // The order of the walk is not part of the check.
    paths.sort();
    EXPECT_EQ(paths, QStringList({m_root + QStringLiteral("/sub/b.bin"), m_root + QStringLiteral("/sub/deeper/c")}));
}
