// The sidebar built over 1,000 bookmarks and a 5 MB recent-documents file:
// how long the groups take to reach the view, first and after the bookmarks
// file changes, and the worst gap of the GUI thread meanwhile (the building
// runs off it).

#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "FileData/MivFileDataManager.h"
#include "app/sidebar/MivSharedFileList.h"
#include "app/sidebar/MivSidebarDataSource.h"
#include "app/sidebar/MivSidebarSourceList.h"
#include "platform/MainDispatcher.h"
#include "platform/QtMainDispatcher.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

// Sets how many folders and lines are made and also the row count both waiting loops poll for, so
// the list and the loops stay in step.
constexpr int kBookmarks = 1000;
constexpr qint64 kRecentBytes = 5 * 1024 * 1024;

// Makes the parent folders first, since the scratch config and data homes start without them. A
// short write counts as failure.
bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The groups are the model's top-level rows, found by their shown title. It gives 0 while the
// group is absent, so it can be polled before the first build arrives.
int favouriteCount(MivSidebarSourceList& view)
{
    QAbstractItemModel* model = view.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex group = model->index(row, 0);
        if (group.data().toString() == QLatin1String("FAVORITES"))
            return model->rowCount(group);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The two homes below are set with overwrite on, before any list path is asked for, so paths
    // derived from them land in this folder. The platform line above keeps a value the caller has
    // set.
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("sidebar"));
    ::setenv("XDG_CONFIG_HOME", scratch.at(QStringLiteral("config")).toUtf8().constData(), 1);
    ::setenv("XDG_DATA_HOME", scratch.at(QStringLiteral("data")).toUtf8().constData(), 1);
    QApplication app(argc, argv);
    // Static, so the installed pointer stays valid while main's locals are destroyed.
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();

    QByteArray bookmarks;
    for (int index = 0; index < kBookmarks; ++index) {
        const QString folder = scratch.at(QStringLiteral("places/place%1").arg(index));
        QDir().mkpath(folder);
        bookmarks += MivSharedFileList::bookmarkLine(QUrl::fromLocalFile(folder), QStringLiteral("Place %1").arg(index)) + '\n';
    }
    QByteArray recent = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    // Bounded by size, not by count. The index keeps each href distinct; the documents themselves
    // are not created.
    for (int index = 0; recent.size() < kRecentBytes; ++index) {
        recent += "<bookmark href=\"file://" + scratch.at(QStringLiteral("recent/doc%1.txt").arg(index)).toUtf8()
                  + "\" added=\"2026-01-01T10:00:00Z\" modified=\"2026-01-01T10:00:00Z\" visited=\"2026-01-01T10:00:00Z\">"
                    "<info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/>"
                    "<bookmark:applications><bookmark:application name=\"editor\" exec=\"editor %u\" count=\"1\"/>"
                    "</bookmark:applications></metadata></info></bookmark>\n";
    }
    recent += "</xbel>\n";
    // Both lists are complete on disk before the source exists, so the first build can't meet half
    // a file.
    if (!write(MivSharedFileList::bookmarksPath(), bookmarks) || !write(MivSharedFileList::recentlyUsedPath(), recent)) {
        std::fprintf(stderr, "the lists could not be written\n");
        return 1;
    }

    MivSidebarDataSource source({});
    MivSidebarSourceList view(&source);
    view.resize(240, 800);
    view.show();
    bench::printLoad("before");

    bench::GuiGapProbe gap;
    QElapsedTimer clock;
    gap.start();
    clock.start();
    source.reloadData();
    // Groups built off the GUI thread need its event loop to reach the view, so it is pumped in
    // slices of at most 5 ms until all 1,000 rows are there.
    while (favouriteCount(view) < kBookmarks)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double firstSeconds = bench::seconds(clock);
    // Read before the restart below, so this figure covers the first build alone.
    const double firstGap = gap.worstMs();

    // Another program adds a bookmark: the group is rebuilt from its seed.
    bookmarks += MivSharedFileList::bookmarkLine(QUrl::fromLocalFile(scratch.at(QStringLiteral("places/place0")))) + '\n';
    // The added line names place0 a second time, without a title; the wait below counts on the
    // duplicate getting its own row.
    write(MivSharedFileList::bookmarksPath(), bookmarks);
    gap.restart();
    clock.restart();
    source.reloadForEntryType(MivSharedFileList::kFavoriteItems);
    // The old group still has 1,000 rows, so only the rebuilt one, with 1,001, can end this wait.
    while (favouriteCount(view) < kBookmarks + 1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double againSeconds = bench::seconds(clock);
    gap.stop();
    bench::printLoad("after");

    std::printf("sidebar over %d bookmarks and a %.1f MB recent-documents file\n", kBookmarks, double(recent.size()) / 1e6);
    std::printf("  first build to the view: %8.3f s\n", firstSeconds);
    std::printf("  worst GUI gap:           %8.1f ms (aim <= 16 ms)\n", firstGap);
    std::printf("  favourites rebuilt:      %8.3f s\n", againSeconds);
    std::printf("  worst GUI gap:           %8.1f ms (aim <= 16 ms)\n", gap.worstMs());
    return 0;
}
