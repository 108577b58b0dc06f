/*
 * Drives the info drawer by moving a highlight and advancing a manual clock, then checks what it
 * shows and how many slow loads it made. Name and size appear at once, while preview, metadata and
 * folder counts start after a delay that each new highlight begins again. The delay runs on the
 * manual clock, but results of the slow work arrive on their own, so tests advance the timers
 * first and then wait for a counter or a text to change. Open state and expanded sections are kept
 * in the shared context, which the fixture resets around each test. Separate tests cover the
 * preview cache and the choice of attributes.
 */
#include "app/inspector/MivInfoDrawerController.h"
#include "FileData/IMivFileDataUpdateDelegate.h"
#include "FileData/Local/LocalTestFolder.h"
#include "app/inspector/MivInspectorSection.h"
#include "app/inspector/MivPreviewCache.h"
#include "app/settings/MivContext.h"
#include "app/views/MivIconRenderer.h"
#include "platform/Path.h"
#include "support/FtpTestItems.h"
#include "support/FtpTestServer.h"
#include "support/ManualTimerSource.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

using namespace std::chrono_literals;

// A folder whose size is counted later, when the test says.
class CountedFolder : public MivFileData
{
public:
    bool folder() const override { return true; }
    // Only keeps the delegate instead of counting. The test can so check that a count was asked
    // for, and decide when it ends.
    void updateSize(const std::shared_ptr<IMivFileDataUpdateDelegate>& delegate) override { pending = delegate; }
    // The sizes are set before the delegate is told, because it is handed only the item and has to
    // read them there. With no request pending the sizes change silently. The item must be owned
    // by a shared_ptr for shared_from_this() to work.
    void finishCount(qint64 bytes)
    {
        setSize(bytes);
        setPhysicalSize(bytes);
        if (const auto delegate = pending)
            delegate->didUpdateSizeData(shared_from_this());
    }
    std::shared_ptr<IMivFileDataUpdateDelegate> pending;
};

class InfoDrawerTest : public localtest::LocalFolderTest
{
protected:
    // The context is reset before the drawer is built, since a new drawer takes its section states
    // from there. The callback lets the drawer ask for the current selection itself, which it
    // needs when it opens.
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivContext::resetForTesting();
        drawer = std::make_unique<MivInfoDrawerController>(nullptr, &window, [this] { return selected; });
    }
    void TearDown() override
    {
        // The drawer goes first, while the window and the context it was using are still there.
        drawer.reset();
        MivContext::resetForTesting();
        LocalFolderTest::TearDown();
    }
    // The highlight moves to the item, as the window tells the drawer.
    void highlight(const MivFileDataPtr& item)
    {
        // Set before the drawer is told, so that its callback and the item it receives agree.
        selected = item;
        drawer->updateFileInfo(item);
    }
    QString text(const char* field) const { return drawer->field(QString::fromLatin1(field))->text(); }
    MivFileDataPtr file(const QString& name, const QByteArray& bytes)
    {
        write(path(name), bytes);
        return item(path(name));
    }

    // No delay passes until a test calls advance(), so "just before" and "just after" the delay
    // can be told apart exactly.
    mivtest::ManualTimerSource timers;
    QMainWindow window;
    MivFileDataPtr selected;
    std::unique_ptr<MivInfoDrawerController> drawer;
};

TEST_F(InfoDrawerTest, ClosedItIgnoresTheSelectionAndOpenItShowsTheHighlightAtOnce)
{
    const MivFileDataPtr a = file(QStringLiteral("a.txt"), "12345");
    highlight(a);
    timers.advance(2s);
    EXPECT_EQ(text("fileName"), QStringLiteral("---"));
    EXPECT_EQ(drawer->slowLoads(), 0);
    // A closed drawer does not even start a timer, so moving through a list costs nothing while it
    // is shut.
    EXPECT_EQ(timers.pending(), 0);

    drawer->showHideInfo();
    EXPECT_TRUE(drawer->infoShowed());
    EXPECT_EQ(MivContext::context()->dict().value(MivInfoDrawerController::kDrawerStateKey).toInt(), 2);
    // The earlier highlight was ignored, so the name can only come from the selection callback,
    // asked on opening. The stored state is 2 for open and 1 for closed.
    EXPECT_EQ(text("fileName"), QStringLiteral("a.txt"));
    EXPECT_EQ(text("sizeField"), MivInfoDrawerController::sizeLine(5, a->physicalSize()));
    // Opening fills the quick fields but leaves the slow sections to the delay, just as a new
    // highlight does.
    EXPECT_EQ(drawer->slowLoads(), 0);
    timers.advance(MivInfoDrawerController::kSlowDelay);
    EXPECT_EQ(drawer->slowLoads(), 1);

    drawer->showHideInfo();
    EXPECT_EQ(MivContext::context()->dict().value(MivInfoDrawerController::kDrawerStateKey).toInt(), 1);
}

TEST_F(InfoDrawerTest, OnlyTheLastOfABurstLoadsItsSlowSections)
{
    drawer->setInfoShowed(true);
    QList<MivFileDataPtr> rows;
    for (int i = 0; i < 5; ++i)
        rows << file(QStringLiteral("row%1.txt").arg(i), "x");
    for (const MivFileDataPtr& row : rows) {
        // Each row stays for 100 ms, less than the delay, and the next highlight starts the delay
        // anew. Five rows take 500 ms in all and still no load has begun.
        highlight(row);
        timers.advance(100ms);
    }
    EXPECT_EQ(drawer->slowLoads(), 0);
    timers.advance(MivInfoDrawerController::kSlowDelay);
    EXPECT_EQ(drawer->slowLoads(), 1);
    EXPECT_EQ(drawer->lastLoaded(), rows.last());
    // The metadata arrives outside the manual clock, so this waits for the counter. A count of
    // exactly 1 shows that the four earlier rows loaded none.
    EXPECT_TRUE(mivtest::waitUntil([this] { return drawer->metadataLoads() == 1; }));
}

TEST_F(InfoDrawerTest, AFoldersSizeArrivesLaterAndOnlyForTheHighlightedFolder)
{
    drawer->setInfoShowed(true);
    auto folder = std::make_shared<CountedFolder>();
    folder->setName(QStringLiteral("photos"));
    folder->setSize(-1);
    highlight(folder);
    // A size of -1 means not known yet and is shown as dashes. The count is requested only with
    // the slow sections, so pending is set after the delay and not by the highlight.
    EXPECT_EQ(text("sizeField"), QStringLiteral("---"));
    timers.advance(MivInfoDrawerController::kSlowDelay);
    ASSERT_NE(folder->pending, nullptr);
    folder->finishCount(1234567);
    ASSERT_TRUE(mivtest::waitUntil([&] { return text("sizeField") != QStringLiteral("---"); }));
    EXPECT_EQ(text("sizeField"), MivInfoDrawerController::sizeLine(1234567, 1234567));
    // Thousands are grouped with no-break spaces, so 1234567 reads as 1 234 567 B and cannot be
    // wrapped inside the number.
    EXPECT_TRUE(text("sizeField").startsWith(QStringLiteral("1\u00a0234\u00a0567 B")));

    // A count that ends after the highlight moved on changes nothing.
    auto other = std::make_shared<CountedFolder>();
    other->setName(QStringLiteral("music"));
    other->setSize(-1);
    highlight(other);
    timers.advance(MivInfoDrawerController::kSlowDelay);
    // Reported on the GUI thread, where the result is applied at once.
    folder->finishCount(99);
    // The first folder still holds the delegate of its own request, so its late report does reach
    // the drawer. The field must keep the dashes of the second folder and not turn to 99.
    EXPECT_EQ(text("sizeField"), QStringLiteral("---"));
}

TEST_F(InfoDrawerTest, CommentAndMetadataComeFromTheFileAndAVanishedItemLeavesThemEmpty)
{
    const MivFileDataPtr described = file(QStringLiteral("described.txt"), "body");
    const QByteArray comment = "holiday notes";
    // The comment is an extended attribute on the file itself, written here with flags 0, which
    // creates or replaces it. The test needs a file system that takes user attributes.
    ASSERT_EQ(::setxattr(plat::Path::toNative(path(QStringLiteral("described.txt"))).constData(), "user.xdg.comment",
                         comment.constData(), size_t(comment.size()), 0),
              0);
    drawer->setInfoShowed(true);
    highlight(described);
    timers.advance(MivInfoDrawerController::kSlowDelay);
    ASSERT_TRUE(mivtest::waitUntil([this] { return drawer->metadataLoads() == 1; }));
    EXPECT_EQ(drawer->commentsTextField()->text(), QStringLiteral("holiday notes"));
    for (int row = 0; row < drawer->metadataTable()->rowCount(); ++row)
        EXPECT_NE(drawer->metadataTable()->item(row, 1)->text(), QStringLiteral("holiday notes"))
            << "the comment has its own section";

    const MivFileDataPtr gone = file(QStringLiteral("gone.txt"), "soon");
    highlight(gone);
    // The file goes after the highlight but before the delay ends, so the slow load meets a
    // missing file. It still counts as a load, and it must clear the comment and rows of the file
    // shown before.
    remove(path(QStringLiteral("gone.txt")));
    timers.advance(MivInfoDrawerController::kSlowDelay);
    ASSERT_TRUE(mivtest::waitUntil([this] { return drawer->metadataLoads() == 2; }));
    EXPECT_TRUE(drawer->commentsTextField()->text().isEmpty());
    EXPECT_EQ(drawer->metadataTable()->rowCount(), 0);
    EXPECT_EQ(text("sizeField"), QStringLiteral("---"));
}

TEST_F(InfoDrawerTest, ACollapsedSectionLoadsNothingAndExpandingLoadsItAloneAndIsRemembered)
{
    drawer->setInfoShowed(true);
    drawer->previewView()->setExpanded(false);
    EXPECT_FALSE(MivContext::context()->dict().value(QStringLiteral("PreviewViewExpanded")).toBool());
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(path(QStringLiteral("a.png"))));
    highlight(item(path(QStringLiteral("a.png"))));
    timers.advance(MivInfoDrawerController::kSlowDelay);
    // The finished metadata load proves that the slow pass ran, which gives the zero previews
    // below their meaning.
    ASSERT_TRUE(mivtest::waitUntil([this] { return drawer->metadataLoads() == 1; }));
    EXPECT_EQ(drawer->previewsShown(), 0);
    // Expanding needs no further advance of the clock: the section loads for the current highlight
    // straight away. The metadata count stays at 1, so the other section was not loaded again.
    drawer->previewView()->setExpanded(true);
    ASSERT_TRUE(mivtest::waitUntil([this] { return drawer->previewsShown() == 1; }));
    EXPECT_EQ(drawer->metadataLoads(), 1);

    // A new drawer takes the sections as they were left.
    drawer->metadataView()->setExpanded(false);
    // The second drawer gets no selection callback and is never opened. It is there only to show
    // that the section states come from the context and not from the first drawer.
    MivInfoDrawerController next(nullptr, &window, {});
    EXPECT_TRUE(next.previewView()->isExpanded());
    EXPECT_FALSE(next.metadataView()->isExpanded());
}

// A file on a server is previewed from a local copy made through its
// loader, when it is at most one byte under 5 MiB; the copy goes when the
// drawer moves on. A larger one shows its icon and nothing is copied.
TEST_F(InfoDrawerTest, AServerFileIsPreviewedFromALocalCopyThatGoesWhenTheDrawerMovesOn)
{
    // The larger file's icon is drawn from the theme.
    MivIconRenderer::installIconTheme();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QString why;
    const auto server = mivtest::FtpTestServer::startPyftpdlib(home.path(), {}, &why);
    if (!server)
        GTEST_SKIP() << "no FTP server: " << why.toStdString();
    const QDir served(server->root());
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(served.filePath(QStringLiteral("wide.png"))));
    // One file has exactly the largest size that is copied and the other is one byte larger, so
    // both sides of the limit are tested.
    write(served.filePath(QStringLiteral("edge.bin")), QByteArray(MivInfoDrawerController::kPreviewCopyLimit, 'e'));
    write(served.filePath(QStringLiteral("over.bin")), QByteArray(MivInfoDrawerController::kPreviewCopyLimit + 1, 'o'));
    const auto root = mivtest::ftpitems::connectedRoot(*server);
    ASSERT_TRUE(root);
    drawer->setInfoShowed(true);

    // What the drawer shows: the file's own picture (from the copy), its
    // icon, or whatever the copy previews as.
    enum class Shows { Picture, Icon, Preview };
    struct Case
    {
        const char* name;
        bool copied;
        Shows shows;
    };
    QString lastCopy;
    // The order matters. The file without a copy comes first, then two with copies, so that moving
    // from wide.png to edge.bin removes a copy and the last case leaves one for the check on the
    // drawer's end.
    for (const Case c : {Case{"over.bin", false, Shows::Icon}, Case{"wide.png", true, Shows::Picture},
                         Case{"edge.bin", true, Shows::Preview}}) {
        SCOPED_TRACE(c.name);
        const auto entry = mivtest::ftpitems::entry(root, QString::fromLatin1(c.name));
        ASSERT_TRUE(entry);
        // As a listing leaves it: its size and icon known.
        ASSERT_TRUE(entry->refreshData(false));
        entry->initializeDataIcon();
        // The counter is read before the highlight moves, so the wait below cannot be satisfied by
        // the preview of the case before.
        const int shown = drawer->previewsShown();
        highlight(entry);
        // Moving on removes the copy the last preview was made from.
        if (!lastCopy.isEmpty()) {
            // Checked before the clock advances: the old copy goes with the highlight itself, not
            // with the next preview.
            EXPECT_FALSE(QFile::exists(lastCopy));
        }
        timers.advance(MivInfoDrawerController::kSlowDelay);
        ASSERT_TRUE(mivtest::waitUntil([&] { return drawer->previewsShown() == shown + 1; }));
        const QPixmap picture = drawer->quickLookImage()->pixmap();
        ASSERT_FALSE(picture.isNull());
        lastCopy = drawer->previewCopy();
        EXPECT_EQ(!lastCopy.isEmpty(), c.copied);
        if (c.copied) {
            // The full size shows that the copy is complete, and the path check shows that it is
            // not the server's own file.
            EXPECT_EQ(QFileInfo(lastCopy).size(), QFileInfo(served.filePath(QString::fromLatin1(c.name))).size());
            EXPECT_FALSE(lastCopy.startsWith(home.path()));
        }
        // Drawn at the drawer's preview size and pixel ratio, so the two images can be compared
        // pixel by pixel.
        const QImage icon = MivIconRenderer::pixmapFor(entry->icon(), MivInfoDrawerController::kPreviewSize,
                                                       drawer->quickLookImage()->devicePixelRatioF())
                                .toImage();
        if (c.shows == Shows::Picture) {
            EXPECT_EQ(picture.width(), 2 * picture.height()) << "the picture's own 2:1 shape";
        }
        if (c.shows == Shows::Icon) {
            EXPECT_EQ(picture.toImage(), icon) << "the icon stands in";
        }
    }
    ASSERT_TRUE(QFile::exists(lastCopy));
    drawer.reset();
    EXPECT_FALSE(QFile::exists(lastCopy)) << "a drawer that goes takes its copy along";
}

TEST(PreviewCache, AChangedFileIsPreviewedAgainAndAnUnchangedOneIsNot)
{
    // Room for two previews, few enough for the table to force one out.
    MivPreviewCache cache(2);
    int made = 0;
    // Counts its calls, so the counter tells whether the cache answered from memory or had the
    // preview made.
    const auto maker = [&made] {
        ++made;
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    };
    const QDateTime first = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const QDateTime later = QDateTime::fromSecsSinceEpoch(2000, Qt::UTC);
    const QSize size(64, 64);
    struct Step
    {
        const char* key;
        QDateTime date;
        QSize size;
        int madeAfter;
    };
    // After the fifth row the two places hold /a at 64 and /a at 8, both with the later date. /b
    // pushes out the one at 64, whose last use is older, so asking for it again makes preview
    // number 5.
    const Step steps[] = {
        {"/a", first, size, 1},        // new
        {"/a", first, size, 1},        // unchanged: cached
        {"/a", later, size, 2},        // changed: made again
        {"/a", later, size, 2},        // and cached again
        {"/a", later, QSize(8, 8), 3}, // another size is another preview
        {"/b", first, size, 4},        // the third entry pushes out the oldest use
        {"/a", later, size, 5},
        {"/c", QDateTime(), size, 6},  // no date: never kept
        {"/c", QDateTime(), size, 7},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        // Undated files still get an image on each call; they are just made afresh, as the last
        // two rows show.
        EXPECT_FALSE(cache.previewFor(QString::fromLatin1(step.key), step.date, step.size, maker).isNull());
        EXPECT_EQ(made, step.madeAfter);
    }
}

TEST(InfoDrawerTexts, MetadataAttributesAreLeftOutByASubstringTest)
{
    // The short name kMDItemFS and the longer kMDItemFSSize are both left out, since the second
    // contains the first. kMDItemPixelWidth shares only the kMDItem prefix, which is not enough,
    // and stays in the table.
    EXPECT_TRUE(MivInfoDrawerController::isExcludedAttribute(QStringLiteral("kMDItemFSSize")));
    EXPECT_TRUE(MivInfoDrawerController::isExcludedAttribute(QStringLiteral("kMDItemFS")));
    EXPECT_TRUE(MivInfoDrawerController::isExcludedAttribute(QStringLiteral("FinderComment")));
    EXPECT_FALSE(MivInfoDrawerController::isExcludedAttribute(QStringLiteral("kMDItemPixelWidth")));
}

} // namespace
