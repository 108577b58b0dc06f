#include "ArchiveCommands.h"

#include "mivo-fsop/ToolOutput.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/archives/IMivArchiveRoot.h"
#include "app/operations/LocalActionHandler.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "app/plugins/MivPluginSource.h"
#include "app/settings/MivContext.h"
#include "mivo-fsop/ToolArguments.h"
#include "platform/Error.h"
#include "platform/Mutex.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/archives/ManifestArchivePlugin.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

bool g_testFormat = false;

void setUpPlugins()
{
    if (g_testFormat) {
        mivtest::ManifestArchivePlugin::registerWithSettings();
        return;
    }
    MivPluginSource::registerWithSettings();
    MivContext::context()->plugins();
}

QString argument(const char* text) { return plat::Path::fromNative(QByteArray(text)); }

QString field(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\t'), QLatin1String("\\t"));
}

// The archive's root for a file: the first archive plug-in that enters it.
MivFileDataPtr enter(const QString& path)
{
    const MivFileDataPtr file = MivFileDataManager::makeInstanceForString(fsop::absoluteToWorkingFolder(path), true);
    if (!file || !file->exists())
        return nullptr;
    for (const auto& plugin : MivContext::context()->plugins()) {
        if (const auto archive = std::dynamic_pointer_cast<IMivArchivePlugin>(plugin)) {
            if (MivFileDataPtr root = archive->goInside(file))
                return root;
        }
    }
    return nullptr;
}

int keyCommand(const QString& key)
{
    const MivFileDataPtr item = MivFileDataManager::makeInstanceForString(key, true);
    if (!item) {
        fsop::print(QStringLiteral("nil"));
        return 0;
    }
    fsop::print(QStringLiteral("%1\t%2").arg(field(item->pathKey())).arg(item->exists() ? 1 : 0));
    item->close();
    return 0;
}

// Runs the call on a thread of its own while this, the GUI thread, turns
// its events: the operations hand work to it and wait. The thread sleeps
// until an event comes (processEvents with a time limit never waits: it
// polled without pause and took a processor from the work it timed); the
// call posts one as it ends, however it ends.
template <class Call>
auto onWorker(Call call)
{
    std::atomic<bool> over{false};
    auto future = std::async(std::launch::async, [&over, call = std::move(call)]() mutable {
        struct Wake
        {
            std::atomic<bool>& over;
            ~Wake()
            {
                over.store(true);
                MivExec::runAsyncOnMainThread([] {});
            }
        } wake{over};
        return call();
    });
    while (!over.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return future.get();
}

// What was posted to this, the GUI thread, so far has run (errors shown
// included, and counted) before the answer: the queue is first in, first
// out.
void showPosted()
{
    std::atomic<bool> reached{false};
    MivExec::runAsyncOnMainThread([&reached] { reached.store(true); });
    while (!reached.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Counts the errors shown while it lives; they are still printed.
class ShownErrors
{
public:
    ShownErrors()
    {
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            ++m_count;
            fsop::print(QStringLiteral("alert\t%1").arg(error.localizedDescription()));
        });
    }
    ~ShownErrors()
    {
        MivErrorPresenter::setPresentationHandler([](const plat::Error& error) {
            fsop::print(QStringLiteral("alert\t%1").arg(error.localizedDescription()));
        });
    }
    int count() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
};

int listCommand(const QString& target, bool hidden)
{
    // A reading that ends on an error shows it and lists what came before:
    // both are printed, the error last, and the answer is a failure.
    ShownErrors errors;
    const MivFileDataPtr folder = target.contains(QLatin1String(":/")) && !target.startsWith(QLatin1Char('/'))
                                      ? MivFileDataManager::makeInstanceForString(target, true)
                                      : enter(target);
    if (!folder)
        return fsop::fail(QStringLiteral("no archive at %1").arg(target));
    plat::Error error;
    QList<MivFileDataPtr> children = folder->listElements(hidden, nullptr, &error);
    if (error)
        return fsop::fail(error.localizedDescription());
    // Sorted in place, each name asked for at each comparison: a vector of
    // names beside the list held a string and a pointer more for every row
    // of a listing whose rows are its largest part.
    std::sort(children.begin(), children.end(),
              [](const MivFileDataPtr& a, const MivFileDataPtr& b) { return a->name() < b->name(); });
    QByteArray out;
    for (const MivFileDataPtr& child : children) {
        const QString name = child->name();
        const char kind = child->link() ? 'l' : child->folder() ? 'd' : 'f';
        const qint64 size = child->folder() ? 0 : std::max<qint64>(child->size(), 0);
        out += field(name).toUtf8();
        out += '\t';
        out += kind;
        out += '\t';
        out += QByteArray::number(size);
        out += '\t';
        out += QByteArray::number(child->posix().value_or(0), 8);
        out += '\n';
        // Written in blocks, as a pipe reader gets them anyway.
        if (out.size() >= 64 * 1024) {
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            out.clear();
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    folder->close();
    showPosted();
    return errors.count() == 0 ? 0 : 1;
}

int openCommand(const QString& path, bool navigate)
{
    const MivFileDataPtr file = MivFileDataManager::makeInstanceForString(fsop::absoluteToWorkingFolder(path), true);
    MivFileDataPtr root;
    if (file && file->exists()) {
        for (const auto& plugin : MivContext::context()->plugins()) {
            const auto archive = std::dynamic_pointer_cast<IMivArchivePlugin>(plugin);
            if (!archive)
                continue;
            root = navigate ? archive->goInside(file) : archive->openFileData(file);
            if (root)
                break;
        }
    }
    const auto* archiveRoot = dynamic_cast<IMivArchiveRoot*>(root.get());
    fsop::print(archiveRoot ? archiveRoot->prefix() : QStringLiteral("nil"));
    if (root)
        root->close();
    return 0;
}

int extractCommand(const QString& archivePath, const QString& destPath)
{
    const MivFileDataPtr file = MivFileDataManager::makeInstanceForString(fsop::absoluteToWorkingFolder(archivePath), true);
    const MivFileDataPtr dest = MivFileDataManager::makeInstanceForString(fsop::absoluteToWorkingFolder(destPath), true);
    if (!file || !file->exists() || !dest || !dest->folder())
        return fsop::fail(QStringLiteral("no archive at %1 or no folder at %2").arg(archivePath, destPath));
    ShownErrors errors;
    onWorker([&] { return MivFileManager::decompressFile(file, dest); });
    showPosted();
    return errors.count() == 0 ? 0 : 1;
}

// The waiter of an add: its caller sleeps until the operation is over and
// is woken by the report that ends it. Asking every 20 ms cost a wake-up
// that many times a second and up to 20 ms at the end of every add.
class CompletionWaiter : public LocalActionHandler
{
public:
    void didAsyncOperationComplete(const std::shared_ptr<MivFileOperationData>& operation) override
    {
        LocalActionHandler::didAsyncOperationComplete(operation);
        wake();
    }
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>& operation) override
    {
        LocalActionHandler::refreshDataAfterOperation(operation);
        wake();
    }
    void waitUntilComplete()
    {
        plat::MutexLock lock(m_lock);
        m_changed.wait(lock.uniqueLock(), [this] { return complete(); });
    }

private:
    void wake()
    {
        // Under the lock: a waiter that read the flag as false is waiting
        // by the time this notifies.
        plat::MutexLock lock(m_lock);
        m_changed.notify_all();
    }

    plat::Mutex m_lock;
    std::condition_variable m_changed;
};

// The waiter of an add that stops for good once the first entry is in:
// the archive is then half rewritten, and a test that reads the line it
// prints kills the probe there.
class HoldingWaiter : public CompletionWaiter
{
public:
    void didReceiveCurrentPath(const QString& path, quint64 completed, quint64 total, double throughput, int stage,
                               const std::shared_ptr<MivFileOperationData>& operation) override
    {
        CompletionWaiter::didReceiveCurrentPath(path, completed, total, throughput, stage, operation);
        if (stage != MivFileOperationData::kStageComplete || path.isEmpty())
            return;
        fsop::print(QStringLiteral("holding\t%1").arg(field(path)));
        for (;;)
            ::pause();
    }
};

int addCommand(const QString& archivePath, const QStringList& paths, bool hold)
{
    const QString at = fsop::absoluteToWorkingFolder(archivePath);
    const MivFileDataPtr file = MivFileDataManager::makeInstanceForString(at, true);
    MivFileDataPtr root;
    if (file && file->exists()) {
        root = enter(archivePath);
    } else {
        const auto plugin = MivContext::context()->resolveArchivePluginByExt(at);
        const MivFileDataPtr folder =
            MivFileDataManager::makeInstanceForString(plat::PathString::deletingLastPathComponent(at), true);
        if (plugin && plugin->compressAllowed() && folder)
            root = plugin->makeInstanceForParent(folder, plat::PathString::lastPathComponent(at));
    }
    if (!root)
        return fsop::fail(QStringLiteral("no archive can be written at %1").arg(archivePath));
    QList<MivFileDataPtr> sources;
    for (const QString& path : paths) {
        const MivFileDataPtr source = MivFileDataManager::makeInstanceForString(fsop::absoluteToWorkingFolder(path), true);
        if (!source || !source->exists())
            return fsop::fail(QStringLiteral("nothing at %1").arg(path));
        sources.append(source);
    }
    ShownErrors errors;
    // Every path in one operation: the archive is rewritten once.
    const bool done = onWorker([&] {
        const std::shared_ptr<CompletionWaiter> waiter =
            hold ? std::make_shared<HoldingWaiter>() : std::make_shared<CompletionWaiter>();
        bool started = false;
        MivExec::runOnMainThread([&] {
            started = MivOperationsController::instance().executeOperation(
                MivOperationsController::Copy, nullptr, sources, sources.first()->parent(), root, QString(), waiter,
                waiter, true, nullptr, nullptr);
        });
        if (started)
            waiter->waitUntilComplete();
        return started && !waiter->failed();
    });
    root->close();
    return done && errors.count() == 0 ? 0 : 1;
}

} // namespace

void takeTestFormatOption(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--test-format") == 0)
            g_testFormat = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}

int archiveCommand(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    if (std::strcmp(argv[1], "archive-key") == 0) {
        if (argc != 3) {
            std::fputs("usage: mivo-probe [--test-format] archive-key KEY\n", stderr);
            return 2;
        }
        setUpPlugins();
        return keyCommand(argument(argv[2]));
    }
    if (std::strcmp(argv[1], "archive-ls") == 0) {
        const bool hidden = argc == 4 && std::strcmp(argv[3], "--hidden") == 0;
        if (argc != 3 && !hidden) {
            std::fputs("usage: mivo-probe [--test-format] archive-ls KEY_OR_PATH [--hidden]\n", stderr);
            return 2;
        }
        setUpPlugins();
        return listCommand(argument(argv[2]), hidden);
    }
    if (std::strcmp(argv[1], "archive-open") == 0) {
        const bool navigate = argc == 4 && std::strcmp(argv[3], "--navigate") == 0;
        if (argc != 4 || (!navigate && std::strcmp(argv[3], "--open") != 0)) {
            std::fputs("usage: mivo-probe [--test-format] archive-open PATH --navigate|--open\n", stderr);
            return 2;
        }
        setUpPlugins();
        return openCommand(argument(argv[2]), navigate);
    }
    if (std::strcmp(argv[1], "archive-extract") == 0) {
        if (argc != 4) {
            std::fputs("usage: mivo-probe [--test-format] archive-extract ARCHIVE DEST\n", stderr);
            return 2;
        }
        setUpPlugins();
        return extractCommand(argument(argv[2]), argument(argv[3]));
    }
    if (std::strcmp(argv[1], "archive-add") == 0) {
        const bool hold = argc > 2 && std::strcmp(argv[2], "--hold-after-first") == 0;
        const int first = hold ? 3 : 2;
        if (argc < first + 2) {
            std::fputs("usage: mivo-probe [--test-format] archive-add [--hold-after-first] ARCHIVE PATH...\n", stderr);
            return 2;
        }
        setUpPlugins();
        QStringList paths;
        for (int i = first + 1; i < argc; ++i)
            paths.append(argument(argv[i]));
        return addCommand(argument(argv[first]), paths, hold);
    }
    return -1;
}
