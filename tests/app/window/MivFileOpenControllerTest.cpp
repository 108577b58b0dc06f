/*
 * Drives the file open controller with real local files and in-memory remote ones, and checks
 * where an opening ends: in a configured program, in a built-in editor document, in an alert or
 * nowhere. The fixture's open() starts the opening and waits for its completion callback, then for
 * the window of a new document. A remote file is worked on through a local copy, which the
 * synchronizer watches and uploads when it changes; the second fixture tests that half by itself.
 * Documents, settings, the error handler and the notifier are shared by the whole process, so
 * SetUp replaces or resets them, and TearDown lets running work end before it puts them back.
 */
#include "app/window/MivFileOpenController.h"
#include "FileData/Formatters/MivSizeFormatter.h"
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/Local/MivEventData.h"
#include "FileData/Local/Notifier.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataOpener.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "app/settings/MivContext.h"
#include "app/window/MivRemoteEditSynchronizer.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/MemoryFolder.h"
#include "support/NamedPipe.h"
#include "support/OnWorker.h"
#include "support/RerunAsNobody.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using mivtest::MemoryFolder;
constexpr qint32 kView = MivFileDataOpener::kOperationOpen;
constexpr qint32 kEdit = MivFileDataOpener::kOperationEdit;

// Refuses reading whatever the user's rights are, so the refusal can also be tested as root, whom
// file modes do not stop.
class Unreadable : public mivtest::MemoryFileData
{
public:
    bool readable() const override { return false; }
};

class FileOpenTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivContext::resetForTesting();
        // setNotifier() hands back the notifier it replaces, which TearDown has to reinstall.
        m_previousNotifier = MivOperationsController::setNotifier([](const QString&) {});
        // Errors are collected for the tests to inspect. The handler captures the fixture, so it
        // must be removed before the fixture is destroyed.
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { errors.push_back(error); });
        opener = std::make_unique<MivFileOpenController>();
    }
    void TearDown() override
    {
        // Openings, uploads and registered operations may still be running when a test body ends.
        // They have to finish before the opener is destroyed and the shared settings are reset
        // below.
        EXPECT_TRUE(mivtest::waitUntil([this] {
            return opener->pendingOpenings() == 0 && !opener->synchronizer()->uploadRunning()
                && MivOperationsController::instance().registeredOperations().isEmpty();
        }));
        opener->shutdown();
        opener.reset();
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        MivErrorPresenter::setPresentationHandler(nullptr);
        MivOperationsController::setNotifier(m_previousNotifier);
        MivContext::resetForTesting();
        LocalFolderTest::TearDown();
    }

    // Opens and waits until the opening ended and a document it made is shown.
    void open(const MivFileDataPtr& file, qint32 operation)
    {
        bool done = false;
        // The document count before the opening tells whether it made a document. A configured
        // program or a refusal adds none, and then there is no window to wait for.
        const qsizetype before = MivDocumentController::sharedDocumentController().documents().size();
        opener->openFile(file, operation, [&done] { done = true; });
        // A failing ASSERT leaves only this helper and the calling test goes on, so the tests
        // check the number of documents themselves.
        ASSERT_TRUE(mivtest::waitUntil([&] { return done; }));
        if (MivDocumentController::sharedDocumentController().documents().size() > before) {
            MivFileContentController* document = MivDocumentController::sharedDocumentController().documents().last();
            ASSERT_TRUE(mivtest::waitUntil([document] { return document->window() && document->window()->isVisible(); }));
        }
    }
    static QByteArray read(const QString& at)
    {
        QFile f(at);
        // The marker text tells a file that cannot be opened from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Writes the file as editors do: a new file renamed over the old one.
    static void saveByRename(const QString& at, const QByteArray& bytes)
    {
        const QString temporary = at + QStringLiteral(".swp");
        write(temporary, bytes);
        // The path now names a different file from the one that was there before, so a watch has
        // to follow the path and not just the old file.
        ASSERT_EQ(::rename(plat::Path::toNative(temporary).constData(), plat::Path::toNative(at).constData()), 0);
    }
    // A program that writes the path it was given into a file.
    QString recordingProgram(const QString& output)
    {
        const QString program = path(QStringLiteral("record.sh"));
        // printf with '%s' adds no newline, so the output equals the argument exactly. The output
        // path sits between single quotes in the script and therefore must not contain one itself.
        write(program, QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(output).toUtf8());
        EXPECT_EQ(::chmod(plat::Path::toNative(program).constData(), 0755), 0);
        return program;
    }
    static QVariantMap entry(const QString& exts, const QString& app, std::optional<int> view, std::optional<int> edit)
    {
        // A null extension list or an absent option leaves its key out of the map, which is a
        // different case from a key with the value 0.
        QVariantMap map{{QStringLiteral("appPath"), app}};
        if (!exts.isNull())
            map.insert(QStringLiteral("exts"), exts);
        if (view)
            map.insert(QStringLiteral("viewEnabled"), *view);
        if (edit)
            map.insert(QStringLiteral("editEnabled"), *edit);
        return map;
    }

    std::unique_ptr<MivFileOpenController> opener;
    std::vector<plat::Error> errors;
    MivOperationsController::Notifier m_previousNotifier;
};

TEST_F(FileOpenTest, TheExtensionTableTakesTheFirstEntryEnabledForTheUseThatListsTheExtension)
{
    // The first entry has no view key and the second no edit key, so "txt" leads to /a for editing
    // and to /b for viewing. The entry without extensions must match nothing, not even a file that
    // has no extension.
    const QVariant table = QVariantList{
        entry(QStringLiteral("TXT,md"), QStringLiteral("/a"), std::nullopt, 1),
        entry(QStringLiteral("txt"), QStringLiteral("/b"), 1, std::nullopt),
        entry(QStringLiteral("c, h"), QStringLiteral("/c"), 1, 1),
        entry(QString(), QStringLiteral("/d"), 1, 1),
        entry(QStringLiteral("log"), QStringLiteral("/e"), 0, 2),
    };
    struct Case
    {
        const char* extension;
        bool edit;
        const char* expected;
    };
    // The list "c, h" is split at the comma and the blank is kept: "h" finds nothing while " h"
    // finds /c. Case is ignored, as "TXT" and "txt" show. For "log" the values are 0 and 2, and
    // neither counts as enabled; only 1 does.
    const Case cases[] = {
        {"txt", true, "/a"},  {"TXT", true, "/a"}, {"txt", false, "/b"}, {"md", false, ""},
        {"c", true, "/c"},    {"h", true, ""},     {" h", false, "/c"},   {"log", true, ""},
        {"log", false, ""},   {nullptr, true, ""},    {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.extension ? c.extension : "(none)") << (c.edit ? " edit" : " view"));
        // A null pointer becomes a null QString, so an absent extension and an empty one are
        // tested separately.
        const QString extension = c.extension ? QString::fromLatin1(c.extension) : QString();
        EXPECT_EQ(MivFileOpenController::applicationForExtension(table, extension, c.edit),
                  QString::fromLatin1(c.expected));
    }
}

TEST_F(FileOpenTest, AMissingConfiguredProgramIsToldAndTheGeneralOneOrTheBuiltInEditorTakesOver)
{
    const auto context = MivContext::context();
    const QString missing = path(QStringLiteral("no-such-editor"));
    context->setExtEditors(QVariantList{entry(QStringLiteral("txt"), missing, 1, 1)});
    context->setExtEditorOption(1);
    context->setExtEditorPath(QStringLiteral("/opt/general-editor"));
    // The lookup itself reports the missing program and then falls back to the general one. A
    // single error is expected, about the program of the extension entry.
    EXPECT_EQ(MivFileOpenController::extAppForExtension(QStringLiteral("txt"), true), QStringLiteral("/opt/general-editor"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().code(), -14);
    EXPECT_TRUE(errors.front().localizedDescription().contains(missing));

    // The general program with an empty path counts as none: the built-in
    // editor opens, and edits the file.
    context->setExtEditorPath(QString());
    write(path(QStringLiteral("a.txt")), "first");
    // The entry with the missing program is still set, so this opening has to get past both it and
    // the empty general path before it reaches the built-in editor.
    open(item(path(QStringLiteral("a.txt"))), kEdit);
    ASSERT_EQ(MivDocumentController::sharedDocumentController().documents().size(), 1);
    MivFileContentController* document = MivDocumentController::sharedDocumentController().documents().first();
    EXPECT_TRUE(document->viewEditable());
    // Going through the text view and save() proves that the document is really writable, beyond
    // what its editable flag says.
    document->textView()->setPlainText(QStringLiteral("changed"));
    plat::Error error;
    ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(read(path(QStringLiteral("a.txt"))), QByteArray("changed"));
}

TEST_F(FileOpenTest, TheConfiguredProgramGetsTheFileAndARemoteFilesCopyIsWatched)
{
    const QString output = path(QStringLiteral("seen"));
    MivContext::context()->setExtEditors(
        QVariantList{entry(QStringLiteral("log"), recordingProgram(output), 1, std::nullopt)});
    write(path(QStringLiteral("day.log")), "entries");
    open(item(path(QStringLiteral("day.log"))), kView);
    // The shell creates the output file before printf fills it, so its existence alone would let
    // the test read an empty path.
    ASSERT_TRUE(mivtest::waitUntil([&] { return QFileInfo::exists(output) && !read(output).isEmpty(); }));
    EXPECT_EQ(read(output), path(QStringLiteral("day.log")).toUtf8());
    EXPECT_TRUE(MivDocumentController::sharedDocumentController().documents().isEmpty());
    // A local file is handed over under its own path; there is no copy to keep in step and so
    // nothing to watch.
    EXPECT_TRUE(opener->synchronizer()->notifiers().isEmpty());

    // Without this the next wait would be satisfied at once by the path the first run recorded.
    QFile::remove(output);
    const auto server = MemoryFolder::create();
    const auto remote = server->add(QStringLiteral("server.log"), "remote entries");
    open(remote, kView);
    ASSERT_TRUE(mivtest::waitUntil([&] { return QFileInfo::exists(output) && !read(output).isEmpty(); }));
    // The program recorded the path it was given, which is the only way the test learns where the
    // temporary copy lies.
    const QString copy = QString::fromUtf8(read(output));
    EXPECT_NE(copy, path(QStringLiteral("server.log")));
    EXPECT_EQ(read(copy), QByteArray("remote entries"));
    EXPECT_EQ(opener->synchronizer()->notifiers().size(), 1);
    // At quit the watch stops and the copy goes.
    opener->shutdown();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(opener->synchronizer()->notifiers().isEmpty());
}

TEST_F(FileOpenTest, TheBuiltInEditorEditsOnlyWhatMayBeWrittenAndSavesRemoteCopiesInPlaceOnly)
{
    write(path(QStringLiteral("notes.txt")), "local");
    const auto server = MemoryFolder::create();
    const auto remote = server->add(QStringLiteral("remote.txt"), "remote");
    struct Case
    {
        const char* what;
        MivFileDataPtr file;
        qint32 operation;
        bool editable;
        bool saveAs;
        int watches;
    };
    // Save As is off for the remote file, whose edits go back through the watched copy. The watch
    // count is the synchronizer's total, so the local cases must leave it at 0.
    const Case cases[] = {
        {"local view", item(path(QStringLiteral("notes.txt"))), kView, false, true, 0},
        {"local edit", item(path(QStringLiteral("notes.txt"))), kEdit, true, true, 0},
        {"remote edit", remote, kEdit, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case expects exactly one document, so the one from the previous case has to be
        // closed first.
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        open(c.file, c.operation);
        ASSERT_EQ(MivDocumentController::sharedDocumentController().documents().size(), 1);
        MivFileContentController* document = MivDocumentController::sharedDocumentController().documents().first();
        EXPECT_EQ(document->viewEditable(), c.editable);
        EXPECT_EQ(document->textView()->isReadOnly(), !c.editable);
        EXPECT_EQ(document->saveAsAction()->isEnabled(), c.saveAs);
        EXPECT_EQ(opener->synchronizer()->notifiers().size(), c.watches);
    }
}

// Root may write anything, so the read-only case runs again as nobody.
TEST_F(FileOpenTest, EditingAReadOnlyFileOpensItForViewingWithSaveAs)
{
    // The test is named by a string here, which has to change along with the test's own name. The
    // rerun's verdict becomes this run's result.
    if (::getuid() == 0) {
        const mivtest::RerunResult rerun =
            mivtest::rerunAsNobody(QStringLiteral("FileOpenTest.EditingAReadOnlyFileOpensItForViewingWithSaveAs"));
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    write(path(QStringLiteral("fixed.txt")), "keep");
    ASSERT_EQ(::chmod(plat::Path::toNative(path(QStringLiteral("fixed.txt"))).constData(), 0444), 0);
    open(item(path(QStringLiteral("fixed.txt"))), kEdit);
    ASSERT_EQ(MivDocumentController::sharedDocumentController().documents().size(), 1);
    MivFileContentController* document = MivDocumentController::sharedDocumentController().documents().first();
    EXPECT_FALSE(document->viewEditable());
    EXPECT_TRUE(document->saveAsAction()->isEnabled());
    plat::Error error;
    // Saving is called directly, past any disabled action, and must still fail and leave the
    // file's bytes as they were.
    EXPECT_FALSE(document->save(&error));
    EXPECT_EQ(read(path(QStringLiteral("fixed.txt"))), QByteArray("keep"));
}

TEST_F(FileOpenTest, AnUnreadableItemOrADeclinedLargeCopyOpensNothing)
{
    auto unreadable = std::make_shared<Unreadable>();
    unreadable->setName(QStringLiteral("secret.txt"));
    open(unreadable, kView);
    EXPECT_TRUE(MivDocumentController::sharedDocumentController().documents().isEmpty());

    const auto server = MemoryFolder::create();
    // One byte above the limit is the smallest size that brings up the question about copying.
    const auto big = server->add(QStringLiteral("big.txt"), QByteArray(MivFileManager::kLocalCopyQuestionSize + 1, 'b'));
    mivtest::PresetAlertResponder responder;
    responder.pressButton(1);
    open(big, kEdit);
    EXPECT_EQ(responder.seen().size(), 1u);
    EXPECT_TRUE(MivDocumentController::sharedDocumentController().documents().isEmpty());
    EXPECT_TRUE(opener->synchronizer()->notifiers().isEmpty());
    // Covers both halves of the test: neither the unreadable item nor the declined question ends
    // in a reported error.
    EXPECT_TRUE(errors.empty());
}

// Editing loads the whole file: above the Editor pane's size the user is
// asked first, with the file's size, and only loading it opens an editor.
// Viewing never asks, nor does editing a file at or under the size.
TEST_F(FileOpenTest, EditingAFileAboveTheEditorPanesSizeAsksBeforeLoadingItWhole)
{
    // Lowering the limit to 1000 bytes lets small files stand in for large ones.
    MivFileContentController::setLargeFileEditBytes(1000);
    // The destructor also runs when an ASSERT returns early, so the lowered limit cannot leak into
    // later tests of the same process.
    struct Reset
    {
        ~Reset() { MivFileContentController::setLargeFileEditBytes(-1); }
    } reset;
    QByteArray large;
    // Stops at the first size above 1000. Entries 0 to 9 give 80 bytes, 10 to 99 give 810 and 100
    // to 110 give 110, which is exactly 1000 and not enough; entry 111 brings the file to 1010.
    for (int i = 0; large.size() <= 1000; ++i)
        large += "entry " + QByteArray::number(i) + "\n";
    write(path(QStringLiteral("large.log")), large);
    // Exactly at the limit, to show that the question comes only above it.
    write(path(QStringLiteral("limit.log")), QByteArray(1000, 'x'));
    enum class Answer { None, Load, Cancel, Escape };
    struct Case
    {
        const char* name;
        const char* file;
        qint32 operation;
        Answer answer;
        bool opens;
    };
    const Case cases[] = {
        {"large, edited, loaded", "large.log", kEdit, Answer::Load, true},
        {"large, edited, cancelled", "large.log", kEdit, Answer::Cancel, false},
        {"large, edited, escaped", "large.log", kEdit, Answer::Escape, false},
        {"large, viewed", "large.log", kView, Answer::None, true},
        {"at the size, edited", "limit.log", kEdit, Answer::None, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        mivtest::PresetAlertResponder responder;
        if (c.answer == Answer::Load)
            responder.pressButtonTitled(QStringLiteral("Load for Editing"));
        else if (c.answer == Answer::Cancel)
            responder.pressButtonTitled(QStringLiteral("Cancel"));
        else if (c.answer == Answer::Escape)
            responder.reject();
        const QString at = path(QString::fromLatin1(c.file));
        open(item(at), c.operation);
        // A preset answer left over would mean that the expected question never came. The next
        // check catches the opposite, a question nobody expected.
        EXPECT_EQ(responder.unused(), 0);
        ASSERT_EQ(responder.seen().size(), c.answer == Answer::None ? 0u : 1u);
        if (c.answer != Answer::None) {
            const QString question = responder.seen().front().texts.join(u'\n');
            EXPECT_TRUE(question.contains(QString::fromLatin1(c.file))) << question.toStdString();
            // The expected size goes through the shared formatter, so the check does not depend on
            // how sizes are written.
            EXPECT_TRUE(question.contains(MivSizeFormatter::sharedInstance().fileSize(quint64(QFileInfo(at).size()))))
                << question.toStdString();
        }
        const QList<MivFileContentController*> documents =
            MivDocumentController::sharedDocumentController().documents();
        ASSERT_EQ(documents.size(), c.opens ? 1 : 0);
        if (!c.opens)
            continue;
        MivFileContentController* document = documents.first();
        // The window can be visible before the text has arrived, so the content is compared only
        // once loading has ended.
        ASSERT_TRUE(mivtest::waitUntil([&] { return !document->isLoading(); }));
        EXPECT_EQ(document->viewEditable(), c.operation == kEdit);
        // Holds for the viewed file too: the lowered limit governs the question before editing,
        // not the size at which viewing turns to paging.
        EXPECT_FALSE(document->isPaged());
        EXPECT_EQ(document->text().toUtf8(),
                  QLatin1String(c.file) == QLatin1String("large.log") ? large : QByteArray(1000, 'x'));
    }
    EXPECT_TRUE(errors.empty());
}

// The size comes from the settings in MiB; one that is no size is the
// default, which is the size above which viewing reads on demand.
TEST_F(FileOpenTest, TheEditQuestionsSizeIsTheSettingInMebibytes)
{
    EXPECT_EQ(MivFileContentController::largeFileEditBytes(), MivFileContentController::kPagedViewBytesDefault);
    const auto context = MivContext::context();
    struct Case
    {
        qint64 setting;
        qint64 bytes;
    };
    // A setting of 1 gives 1048576 bytes and 300 gives 314572800. Zero and negative values fall
    // back to the default. The largest qint64 is capped before the shift, since shifting it as it
    // stands would overflow.
    for (const Case& c :
         {Case{1, 1 << 20}, Case{300, 300LL << 20}, Case{0, MivFileContentController::kPagedViewBytesDefault},
          Case{-4, MivFileContentController::kPagedViewBytesDefault},
          Case{std::numeric_limits<qint64>::max(), MivFileContentController::kLargeFileEditSizeMost << 20}}) {
        context->setLargeFileEditSize(c.setting);
        EXPECT_EQ(MivFileContentController::largeFileEditBytes(), c.bytes) << c.setting;
    }
}

// A named pipe or a device handed to the viewer, the editor or a
// configured program would wait for a writer or read without end: each is
// refused with an alert that says what it is, and the GUI thread never
// waits on it.
TEST_F(FileOpenTest, ANamedPipeOrADeviceIsRefusedWithAMessageNamingIt)
{
    mivtest::NamedPipe pipe(path(QStringLiteral("pipe.log")));
    ASSERT_TRUE(pipe.isValid());
    const QString output = path(QStringLiteral("seen"));
    // The entry is enabled for viewing only, so viewing the pipe aims at the program while editing
    // it goes to the built-in editor. Both routes have to refuse it.
    MivContext::context()->setExtEditors(
        QVariantList{entry(QStringLiteral("log"), recordingProgram(output), 1, std::nullopt)});
    struct Case
    {
        const char* what;
        QString at;
        qint32 operation;
        const char* kind;
    };
    const Case cases[] = {
        {"pipe viewed by the configured program", pipe.path(), kView, "named pipe"},
        {"pipe edited in the built-in editor", pipe.path(), kEdit, "named pipe"},
        {"device viewed", QStringLiteral("/dev/zero"), kView, "character device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler appends to one list, so it is emptied to let each case count its own single
        // error.
        errors.clear();
        open(item(c.at), c.operation);
        EXPECT_TRUE(MivDocumentController::sharedDocumentController().documents().isEmpty());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors.front().domain(), QLatin1String(MivFileOperationErrorDomain));
        EXPECT_TRUE(errors.front().localizedDescription().contains(QLatin1String(c.kind)))
            << errors.front().localizedDescription().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(output)) << "the configured program was never started";
    EXPECT_FALSE(pipe.releasedByTimer());
}

// Starts with a remote file "v1" that already has a local copy under watch, without opening an
// editor. Tests either save the copy and let the real watch notice, or stop the watch and report
// changes by hand.
class RemoteEditTest : public FileOpenTest
{
protected:
    void SetUp() override
    {
        FileOpenTest::SetUp();
        server = MemoryFolder::create();
        remote = server->add(QStringLiteral("notes.txt"), "v1");
        // Fetching the copy runs on a worker and the test waits for its result. A failed ASSERT in
        // SetUp keeps the test body from running, so the tests can rely on the copy and its watch.
        local = mivtest::onWorker([&] { return MivFileManager::localFileFor(remote, false); });
        ASSERT_NE(local, nullptr);
        sync = opener->synchronizer();
        sync->registerWatched(remote, local);
        ASSERT_EQ(sync->notifiers().size(), 1);
    }
    // The tests that report changes themselves keep the real watch out.
    void quiet() { sync->notifiers().first()->stop(); }
    // What the watch would report for a change of the copy.
    void changed(const QByteArray& bytes)
    {
        write(local->realPath(), bytes);
        // The counter is static, so event ids keep rising across calls and tests and no id comes
        // twice.
        static quint64 id = 1000;
        sync->handleEvent(MivEventData(local->realPath(), ++id, 0x10000 | 0x1000), *sync->notifiers().first());
    }

    std::shared_ptr<MemoryFolder> server;
    std::shared_ptr<mivtest::RemoteMemoryFile> remote;
    MivFileDataPtr local;
    // This shared pointer keeps the synchronizer alive after TearDown has destroyed the opener,
    // until the fixture itself goes.
    std::shared_ptr<MivRemoteEditSynchronizer> sync;
};

TEST_F(RemoteEditTest, EditorSavesAreUploadedAndSoIsALaterReturnToTheOpeningContent)
{
    saveByRename(local->realPath(), "v2");
    ASSERT_TRUE(mivtest::waitUntil([&] { return remote->data() == "v2"; }));
    // The same content as at opening, but not what the server holds now.
    saveByRename(local->realPath(), "v1");
    // Comparing with the content at opening would skip this upload and leave "v2" on the server.
    // The comparison has to be with what was last uploaded.
    ASSERT_TRUE(mivtest::waitUntil([&] { return remote->data() == "v1"; }));
    EXPECT_TRUE(mivtest::waitUntil([&] { return !sync->uploadRunning(); }));
    EXPECT_EQ(sync->editRemoteSynchronizer()->objectName(), QStringLiteral("editRemoteSynchronizer"));
}

TEST_F(RemoteEditTest, AChangeBackToWhatTheServerHoldsUploadsNothing)
{
    quiet();
    // The copy is rewritten with the bytes it was registered with, so no upload starts and the
    // upload object is not even created.
    changed("v1");
    EXPECT_FALSE(sync->uploadRunning());
    EXPECT_EQ(sync->editRemoteSynchronizer(), nullptr);
    changed("v2");
    ASSERT_TRUE(mivtest::waitUntil([&] { return sync->finishedUploads() == 1 && !sync->uploadRunning(); }));
    EXPECT_EQ(remote->data(), QByteArray("v2"));
    // After the first upload the server holds "v2", so the same bytes again are no change and the
    // count stays at 1.
    changed("v2");
    EXPECT_FALSE(sync->uploadRunning());
    EXPECT_EQ(sync->finishedUploads(), 1);
}

TEST_F(RemoteEditTest, AFailedUploadKeepsTheServersFileAndTheNextChangeTriesAgain)
{
    quiet();
    // One-byte chunks make the upload of the 12 bytes break off partway instead of passing in a
    // single piece.
    remote->uploadOptions.failAfter = 2;
    remote->uploadOptions.maxChunk = 1;
    changed("v2 is longer");
    // finishedUploads() counts failed uploads as well, savedUploads() only those that reached the
    // server: 1 and 0 here, 2 and 1 after the retry.
    ASSERT_TRUE(mivtest::waitUntil([&] { return sync->finishedUploads() == 1 && !sync->uploadRunning(); }));
    EXPECT_EQ(remote->data(), QByteArray("v1"));
    EXPECT_EQ(sync->savedUploads(), 0);

    // Clears the failure so the next change can get through. It must be uploaded even though the
    // attempt before it failed.
    remote->uploadOptions = {};
    changed("v3");
    ASSERT_TRUE(mivtest::waitUntil([&] { return sync->finishedUploads() == 2 && !sync->uploadRunning(); }));
    EXPECT_EQ(remote->data(), QByteArray("v3"));
    EXPECT_EQ(sync->savedUploads(), 1);
}

} // namespace
