/*
 * Plays drags, drops and pastes on the two panels of a window and follows them from the accepted
 * action to the files on disk. dragOver sends the drag events to a viewport; an accepted drop of
 * files posts a notification, which the fixture collects in notices and the window turns into an
 * operation recorded in executions. Tests that need real copies or moves clear the recorder first
 * and then wait both for the files and for the running operations to end. Further tests exchange
 * data with other programs: URL lists, direct-save offers, an archive manager on D-Bus and local
 * copies of archive entries. Recorder, clipboard and source provider are shared by the process, so
 * the order of setting and clearing them matters.
 */
#include "app/window/WindowOperationsFixture.h"

#include "app/dragdrop/IMivDirectSaveSource.h"
#include "app/dragdrop/MivArchiveExtractDrop.h"
#include "app/dragdrop/MivDirectSaveDrop.h"
#include "app/dragdrop/MivPromisedFilesMimeData.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/operations/MivLocalCopies.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "app/views/MivClipboard.h"
#include "app/window/ListingEnded.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/PrivateSessionBus.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>

namespace {

using Controller = MivOperationsController;
using Drag = IMivFilesTableDragDelegate;

// Keeps the order of the items, so comparing two lists also checks the order in which they were
// dragged.
QStringList names(const QList<MivFileDataPtr>& items)
{
    QStringList list;
    for (const auto& item : items)
        list << item->name();
    return list;
}

// The drop notices, as the window gets them.
struct DropNotice
{
    // Address of the panel that took the drop. It is only compared, never followed.
    const void* object = nullptr;
    // Holds "operation" and "source" for an accepted drop. "dest" is there only when the target is
    // a folder's row, and "draggingSource" only when the drag began in this program.
    QVariantMap info;
};

// Both panels of the window with their list views shown, the window's
// operations recorded (not run) unless a test lets them run.
//   A: f.txt, g.txt, x.arc, sub/     B: b.txt, inner/     C: (empty)
class PanelDragDropTest : public mivtest::WindowOperationsFixture
{
protected:
    void SetUp() override
    {
        WindowOperationsFixture::SetUp();
        // The folder and the file must exist before the right panel shows B, so that its listing
        // has rows for them.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("B/inner"))));
        QFile file(path(QStringLiteral("B/b.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(show(right(), QStringLiteral("B")));
        // The callback captures this fixture, so the token that keeps it registered is released
        // first thing in TearDown.
        m_token = plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksFilesTableDropCompleteNotification),
                                                              nullptr, [this](const plat::Notification& n) {
                                                                  notices.push_back({n.object, n.userInfo});
                                                              });
        for (MivFilesViewController* panel : {left(), right()}) {
            MivFilesTableView* view = panel->filesTable();
            // The drop points are computed from the views' geometry, so the views need a real
            // size. This one also leaves free room below the few rows.
            view->resize(500, 400);
            view->show();
        }
    }
    void TearDown() override
    {
        // Ends the observation before the rest is taken apart, so that no late notice is written
        // into this fixture.
        m_token.reset();
        // The clipboard belongs to the whole process; what one test copied must not be pasted by
        // the next.
        QGuiApplication::clipboard()->clear();
        WindowOperationsFixture::TearDown();
    }

    static MivFilesTableView* table(MivFilesViewController* panel) { return panel->filesTable(); }
    static MivImageBrowserView* thumbnails(MivFilesViewController* panel) { return panel->imageBrowser(); }
    // The index comes from the panel's array controller, not from a view, and serves both as the
    // table's row and as the picture's index.
    static int rowIndex(MivFilesViewController* panel, const QString& name)
    {
        return panel->arrayController()->indexOfDataObject(row(panel, name));
    }

    // Both panels show their folders as thumbnails (or as lists again).
    void useView(int type)
    {
        // Remembered because the helpers below choose the view, the viewport and the drop points
        // by it. Switching a panel without going through useView would leave them measuring the
        // wrong view.
        m_viewType = type;
        for (MivFilesViewController* panel : {left(), right()}) {
            panel->setViewType(type);
            if (type == MivFilesViewController::kViewTypeThumbnails) {
                MivImageBrowserView* view = thumbnails(panel);
                view->resize(500, 400);
                view->show();
                // Lays the pictures out at once, as the tests read their rectangles right after
                // this call.
                view->doItemsLayout();
            }
        }
    }
    bool inThumbnails() const { return m_viewType == MivFilesViewController::kViewTypeThumbnails; }
    // The view the panel shows now, and its viewport.
    IMivItemDragView* view(MivFilesViewController* panel) const
    {
        // The two views are different classes, so one branch is cast to the common interface to
        // give the conditional expression a single type.
        return inThumbnails() ? static_cast<IMivItemDragView*>(thumbnails(panel)) : table(panel);
    }
    QWidget* viewport(MivFilesViewController* panel) const
    {
        return inThumbnails() ? thumbnails(panel)->viewport() : table(panel)->viewport();
    }
    // Points of the viewport: on an item (the middle of a row, of a
    // picture), between items (just below a row's top edge, a cell's
    // corner), and below the last item.
    QPoint onRow(MivFilesViewController* panel, const QString& name) const
    {
        // The point is taken from the view's current geometry, so it holds only until the panel is
        // listed or laid out again. In the list, a row at 40 with a height of 20 gives a y of 50.
        const int r = rowIndex(panel, name);
        if (inThumbnails())
            return thumbnails(panel)->imageFrameAtIndex(r).center();
        MivFilesTableView* list = table(panel);
        return QPoint(list->viewport()->width() / 2, list->rowViewportPosition(r) + list->rowHeight(r) / 2);
    }
    QPoint aboveRow(MivFilesViewController* panel, const QString& name) const
    {
        // One pixel inside the upper edge still counts as between two items: a row at 40 gives 41.
        // In the thumbnail view, the cell's corner lies outside the picture itself, which is what
        // makes it a gap.
        const int r = rowIndex(panel, name);
        if (inThumbnails())
            return thumbnails(panel)->visualRect(panel->arrayController()->index(r, 0)).topLeft() + QPoint(1, 1);
        MivFilesTableView* list = table(panel);
        return QPoint(list->viewport()->width() / 2, list->rowViewportPosition(r) + 1);
    }
    QPoint belowRows(MivFilesViewController* panel) const
    {
        // Two pixels inside the lower right corner. This is free space only as long as the items
        // do not fill the view.
        QWidget* area = viewport(panel);
        return QPoint(area->width() - 2, area->height() - 2);
    }

    // A zip made by the zip program in A, holding docs/packed.txt; the
    // panel shows its folder docs.
    void openPackedZip(MivFilesViewController* panel)
    {
        // The archive is made only if it does not exist yet, so calling this again within a test
        // opens the same one.
        if (!QFile::exists(path(QStringLiteral("A/pack.zip")))) {
            ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("zipped/docs"))));
            QFile packed(path(QStringLiteral("zipped/docs/packed.txt")));
            ASSERT_TRUE(packed.open(QIODevice::WriteOnly));
            packed.write("inside the archive");
            // Closed before the zip program starts, so that the text has been written out when the
            // other process reads it.
            packed.close();
            QProcess zip;
            // Runs inside "zipped", so the names stored in the archive begin with "docs" and not
            // with the path of the test's folder.
            zip.setWorkingDirectory(path(QStringLiteral("zipped")));
            zip.start(QStringLiteral("zip"),
                      {QStringLiteral("-qr"), path(QStringLiteral("A/pack.zip")), QStringLiteral("docs")});
            ASSERT_TRUE(zip.waitForFinished(-1));
            ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
        }
        // Lists A again, since a panel that showed it before has no row for the new archive.
        ASSERT_TRUE(show(panel, QStringLiteral("A")));
        panel->openFileForContext(row(panel, QStringLiteral("pack.zip")));
        // The first wait only tells that the row is there. The listing may still be running at
        // that moment, so its end is awaited before the folder is opened.
        ASSERT_TRUE(mivtest::waitUntil([&] { return row(panel, QStringLiteral("docs")) != nullptr; }));
        ASSERT_TRUE(mivtest::listingEnded(panel));
        panel->openFileForContext(row(panel, QStringLiteral("docs")));
        ASSERT_TRUE(mivtest::waitUntil([&] { return row(panel, QStringLiteral("packed.txt")) != nullptr; }));
        // Marks made before the listing ended would give way to the
        // selection it restores.
        ASSERT_TRUE(mivtest::listingEnded(panel));
    }

    // Replaces the selection with exactly these rows. A failed ASSERT ends only this helper,
    // leaving the rows marked so far.
    void mark(MivFilesViewController* panel, const QStringList& marked)
    {
        panel->clearSelection();
        for (const QString& name : marked)
            ASSERT_TRUE(panel->addToSelection(row(panel, name))) << name.toStdString();
    }

    // The defaults describe a refusal. The answers to the move and to the drop are kept apart
    // because the panel decides on each of them.
    struct Outcome
    {
        bool moveAccepted = false;
        Qt::DropAction moveAction = Qt::IgnoreAction;
        bool dropAccepted = false;
        Qt::DropAction dropAction = Qt::IgnoreAction;
    };
    // Enters, moves and drops (or leaves) at the point, as Qt delivers a drag.
    Outcome dragOver(MivFilesViewController* panel, const QMimeData* data, QPoint at, Qt::KeyboardModifiers modifiers,
                     bool drop = true, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) const
    {
        // The "this->" is needed: the local variable has the same name as the method and hides it
        // from here on.
        QWidget* viewport = this->viewport(panel);
        Outcome outcome;
        QDragEnterEvent enter(at, offered, data, Qt::LeftButton, modifiers);
        // sendEvent delivers at once, so the handler's answer can be read from the event as soon
        // as the call returns. The events live on the stack and must not be posted instead.
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, offered, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &move);
        outcome.moveAccepted = move.isAccepted();
        outcome.moveAction = move.dropAction();
        // Without a drop the drag ends by leaving the view, and the drop fields keep their
        // defaults.
        if (!drop) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(viewport, &leave);
            return outcome;
        }
        // Sent even when the move was refused, so the drop handler has to refuse by itself and
        // cannot lean on the earlier answer.
        QDropEvent dropEvent(QPointF(at), offered, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &dropEvent);
        outcome.dropAccepted = dropEvent.isAccepted();
        outcome.dropAction = dropEvent.dropAction();
        return outcome;
    }

    // Filled by the observer and not emptied between cases; a test that loops clears it before
    // each drop.
    std::vector<DropNotice> notices;

private:
    plat::NotificationToken m_token;
    int m_viewType = MivFilesViewController::kViewTypeList;
};

TEST_F(PanelDragDropTest, ADragCarriesTheSelectionAsFileUrlsKeysAndNamesWithABadgedImage)
{
    mark(left(), {QStringLiteral("f.txt"), QStringLiteral("g.txt")});
    // Fills the panel's drag state as well as the returned data, which the caller owns. Each drag
    // begun this way is ended with draggingEnded.
    const std::unique_ptr<QMimeData> data(left()->writeSelectionForDrag(table(left())));
    ASSERT_TRUE(data);
    const QString f = path(QStringLiteral("A/f.txt"));
    const QString g = path(QStringLiteral("A/g.txt"));
    // One file URL to a line, in the order of the rows, with the last line ended as well.
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")),
              plat::Path::toFileUrl(f).toLatin1() + "\r\n" + plat::Path::toFileUrl(g).toLatin1() + "\r\n");
    EXPECT_EQ(MivClipboard::itemPathsOf(data.get()), (QStringList{f, g}));
    EXPECT_EQ(data->text(), QStringLiteral("f.txt\ng.txt"));
    EXPECT_FALSE(data->hasFormat(MivClipboard::copiedFilesFormat())) << "a drag is no copy";
    EXPECT_EQ(table(left())->draggingIcon().size(), QSize(64, 64));
    // The image is kept by the view for the duration of the drag; this call is what drops it.
    left()->draggingEnded(table(left()), Qt::CopyAction);
    EXPECT_TRUE(table(left())->draggingIcon().isNull());

    // The ".." row alone is nothing to drag.
    left()->clearSelection();
    // Puts the cursor on the parent row with nothing marked. The result is null, and no drag image
    // is left behind for a drag that never starts.
    cursor(left(), QStringLiteral(".."));
    EXPECT_EQ(left()->writeSelectionForDrag(table(left())), nullptr);
    EXPECT_TRUE(table(left())->draggingIcon().isNull());
}

TEST_F(PanelDragDropTest, TheCountBadgeSitsInTheLowerRightCorner)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Draws straight into an empty image, so any pixel that is not transparent belongs to the
    // badge.
    MivFilesViewController::drawDraggingBadge(2, image);
    // The circle's left part, clear of the digit, is the badge's red.
    const QColor red = image.pixelColor(47, 55);
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 60);
    EXPECT_GT(red.alpha(), 120);
    bool white = false;
    // Looks for one bright pixel and stops both loops at the first. Green is what separates the
    // digit from the badge, whose green is below 60, and from the transparent background, where it
    // is 0.
    for (int y = 46; y < 64 && !white; ++y)
        for (int x = 44; x < 62 && !white; ++x)
            white = image.pixelColor(x, y).green() > 200;
    EXPECT_TRUE(white) << "the count is written in white";
    // Three corners and the middle must stay untouched, so the badge does not cover the rest of
    // the drag image.
    for (const QPoint at : {QPoint(5, 5), QPoint(60, 5), QPoint(5, 60), QPoint(32, 32)})
        EXPECT_EQ(image.pixelColor(at).alpha(), 0) << at.x() << "," << at.y();
}

// The drop matrix: where the drag comes from, where it is dropped, which
// keys are held, in the list view and in the thumbnail view alike. An
// accepted drop posts exactly one notice, which the window turns into
// exactly one operation; a refused one posts nothing.
TEST_F(PanelDragDropTest, TheDropOperationFollowsSourceRowAndKeys)
{
    for (const int viewType : {MivFilesViewController::kViewTypeList, MivFilesViewController::kViewTypeThumbnails}) {
        SCOPED_TRACE(viewType == MivFilesViewController::kViewTypeList ? "list view" : "thumbnail view");
        // Switches both panels before any point is computed, since onRow, aboveRow and belowRows
        // measure the view shown now.
        useView(viewType);
        enum class From { SameView, OtherPanel, OtherProgram };
        enum class Where { On, Above, Below };
        struct Case
        {
            const char* name;
            From from;
            QStringList dragged;
            Where where;
            const char* rowName; // for On and Above
            Qt::KeyboardModifiers keys;
            // The number posted in the notice: 1 copies and 16 moves.
            quint64 operation; // 0: refused
            // Relative to the test's top folder, so "" is that folder itself, where the ".." rows
            // of A and B lead. Without a folder the files go where the panel stands.
            const char* dest;  // the "dest" folder; null: none
            // The actions the drag's source permits. A key can only choose among these.
            Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        };
        const QStringList files{QStringLiteral("f.txt"), QStringLiteral("g.txt")};
        const QStringList sub{QStringLiteral("sub")};
        // Within one view a drop between or below the rows is refused, as the files are already in
        // that folder; only a folder row or ".." takes them. Copying is the default, and Alt or
        // Shift asks for a move. For example, f.txt and g.txt dropped on "sub" with Shift give
        // operation 16 with "A/sub" as destination, while Shift on a drag that offers copying only
        // still gives 1.
        const Case cases[] = {
            {"same view, between rows", From::SameView, files, Where::Above, "g.txt", {}, 0, nullptr},
            {"same view, below the rows", From::SameView, files, Where::Below, nullptr, {}, 0, nullptr},
            {"same view, on a file", From::SameView, files, Where::On, "x.arc", {}, 0, nullptr},
            {"same view, on a folder", From::SameView, files, Where::On, "sub", {}, 1, "A/sub"},
            {"same view, on a folder with Alt", From::SameView, files, Where::On, "sub", Qt::AltModifier, 16, "A/sub"},
            {"same view, on a folder with Shift", From::SameView, files, Where::On, "sub", Qt::ShiftModifier, 16,
             "A/sub"},
            {"same view, a folder on itself", From::SameView, sub, Where::On, "sub", {}, 0, nullptr},
            {"same view, on ..", From::SameView, files, Where::On, "..", {}, 1, ""},
            {"other panel, below the rows", From::OtherPanel, files, Where::Below, nullptr, {}, 1, nullptr},
            {"other panel, between rows", From::OtherPanel, files, Where::Above, "b.txt", {}, 1, nullptr},
            {"other panel, with Alt", From::OtherPanel, files, Where::Below, nullptr, Qt::AltModifier, 16, nullptr},
            {"other panel, with Shift", From::OtherPanel, files, Where::Below, nullptr, Qt::ShiftModifier, 16, nullptr},
            {"other panel, move not offered", From::OtherPanel, files, Where::Below, nullptr, Qt::ShiftModifier, 1,
             nullptr, Qt::CopyAction},
            {"other panel, on a file", From::OtherPanel, files, Where::On, "b.txt", {}, 0, nullptr},
            {"other panel, on a folder", From::OtherPanel, files, Where::On, "inner", {}, 1, "B/inner"},
            {"other panel, on ..", From::OtherPanel, sub, Where::On, "..", Qt::AltModifier, 16, ""},
            {"other program, below the rows", From::OtherProgram, files, Where::Below, nullptr, {}, 1, nullptr},
            {"other program, with Shift", From::OtherProgram, files, Where::Below, nullptr, Qt::ShiftModifier, 16,
             nullptr},
            {"other program, on a file", From::OtherProgram, files, Where::On, "b.txt", {}, 0, nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The files always come from A in the left panel. Only the receiving panel changes:
            // the left one for a drag within a view, the right one otherwise.
            MivFilesViewController* target = c.from == From::SameView ? left() : right();
            mark(left(), c.dragged);
            std::unique_ptr<QMimeData> data;
            if (c.from == From::OtherProgram) {
                // Another program offers file URLs, and nothing of ours.
                QList<MivFileDataPtr> items;
                for (const QString& name : c.dragged)
                    items << row(left(), name);
                std::unique_ptr<QMimeData> ours(MivClipboard::mimeDataForItems(items, MivClipboard::Purpose::Drag));
                data = std::make_unique<QMimeData>();
                data->setData(QStringLiteral("text/uri-list"), ours->data(QStringLiteral("text/uri-list")));
            } else {
                data.reset(left()->writeSelectionForDrag(view(left())));
            }
            ASSERT_TRUE(data);
            const QPoint at = c.where == Where::On      ? onRow(target, QString::fromLatin1(c.rowName))
                              : c.where == Where::Above ? aboveRow(target, QString::fromLatin1(c.rowName))
                                                        : belowRows(target);
            // Both lists grow with every drop, so they are emptied to let the counts below speak
            // for this case alone.
            notices.clear();
            executions.clear();

            const Outcome outcome = dragOver(target, data.get(), at, c.keys, true, c.offered);
            // Only a drag begun by the left panel has a state to end; for the other program's
            // data, no drag was started here.
            if (c.from != From::OtherProgram)
                left()->draggingEnded(view(left()), outcome.dropAction);

            const Qt::DropAction action = c.operation == 16 ? Qt::MoveAction : Qt::CopyAction;
            EXPECT_EQ(outcome.moveAccepted, c.operation != 0);
            EXPECT_EQ(outcome.dropAccepted, c.operation != 0);
            // A refused drop must leave no trace in either list. The rest of the loop reads the
            // notice, so it is skipped.
            if (c.operation == 0) {
                EXPECT_TRUE(notices.empty());
                EXPECT_TRUE(executions.empty());
                continue;
            }
            EXPECT_EQ(outcome.moveAction, action);
            EXPECT_EQ(outcome.dropAction, action);
            ASSERT_EQ(notices.size(), 1u);
            const DropNotice& notice = notices.front();
            // The cast to const void* gives the address of the whole object, whatever base class
            // the pointer has, so it can be compared with the address in the notice.
            EXPECT_EQ(notice.object, dynamic_cast<const void*>(target));
            EXPECT_EQ(notice.info.value(QStringLiteral("operation")).toULongLong(), c.operation);
            EXPECT_EQ(names(notice.info.value(QStringLiteral("source")).value<QList<MivFileDataPtr>>()), c.dragged);
            // A missing key also reads as null, so the next check asks separately whether the key
            // is there at all.
            EXPECT_EQ(notice.info.value(QStringLiteral("draggingSource")).value<QObject*>(),
                      c.from == From::OtherProgram ? nullptr : static_cast<QObject*>(left()));
            EXPECT_EQ(notice.info.contains(QStringLiteral("draggingSource")), c.from != From::OtherProgram);
            const auto dest = notice.info.value(QStringLiteral("dest")).value<MivFileDataPtr>();
            // Checked before the folder is used, because a missing entry yields a null item.
            EXPECT_EQ(notice.info.contains(QStringLiteral("dest")), c.dest != nullptr);
            if (c.dest) {
                // Trailing slashes are stripped to match the item's key; the path made from an
                // empty name may end in one.
                EXPECT_EQ(dest->pathKey(),
                          plat::PathString::strippingTrailingSlashes(path(QString::fromLatin1(c.dest))));
            }

            // The window starts that one operation, into that folder.
            ASSERT_EQ(executions.size(), 1u);
            EXPECT_EQ(executions.front().record->operation(), c.operation == 16 ? Controller::Move : Controller::Copy);
            // Without a folder of its own, the operation goes into the folder that the receiving
            // panel shows.
            EXPECT_EQ(executions.front().record->dest()->pathKey(),
                      c.dest ? dest->pathKey() : target->context()->pathKey());
        }
    }
}

TEST_F(PanelDragDropTest, AFolderNeverGoesIntoItselfNorIntoThePanelShowingIt)
{
    mark(left(), {QStringLiteral("sub")});
    // Written once and used for all three drops, while the right panel moves on to other folders.
    // The dragged item therefore stays the left panel's object throughout.
    const std::unique_ptr<QMimeData> data(left()->writeSelectionForDrag(table(left())));
    ASSERT_TRUE(data);
    // The other panel shows the dragged folder itself, then its parent
    // (another object for "sub" than the one dragged), then a folder in it.
    ASSERT_TRUE(show(right(), QStringLiteral("A/sub")));
    EXPECT_FALSE(dragOver(right(), data.get(), belowRows(right()), {}).dropAccepted);
    ASSERT_TRUE(show(right(), QStringLiteral("A")));
    // The right panel has made its own object for the same folder, so comparing objects would not
    // be enough to refuse this; the paths have to match.
    EXPECT_FALSE(dragOver(right(), data.get(), onRow(right(), QStringLiteral("sub")), {}).dropAccepted);
    // Made before the folder is listed again, so that "deeper" gets a row to drop on.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("A/sub/deeper"))));
    ASSERT_TRUE(show(right(), QStringLiteral("A/sub")));
    EXPECT_FALSE(dragOver(right(), data.get(), onRow(right(), QStringLiteral("deeper")), {}).dropAccepted);
    left()->draggingEnded(table(left()), Qt::IgnoreAction);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(executions.empty());
}

TEST_F(PanelDragDropTest, AHostileUriListDropsOnlyWhatItHonestlyNames)
{
    const QByteArray a = plat::Path::toFileUrl(path(QStringLiteral("A"))).toLatin1();
    const QByteArray hostile = "file://evil.example" + a.mid(7) + "/f.txt\r\n" + a + "/sub/../g.txt\r\n" + a
                               + "/f.txt%00.arc\r\njavascript:alert(1)\r\n\xFF\xFE\r\n";
    QMimeData onlyHostile;
    onlyHostile.setData(QStringLiteral("text/uri-list"), hostile);
    // With no usable line left there is nothing to drop, so the whole drop is refused and no
    // notice is posted.
    EXPECT_FALSE(dragOver(right(), &onlyHostile, belowRows(right()), {}).dropAccepted);
    EXPECT_TRUE(notices.empty());

    QMimeData mixed;
    // The usable line stands between two sets of unusable ones, so a bad line must neither end the
    // reading nor spoil its neighbours: of all the lines, only x.arc comes through.
    mixed.setData(QStringLiteral("text/uri-list"), hostile + a + "/x.arc\r\n" + hostile);
    EXPECT_TRUE(dragOver(right(), &mixed, belowRows(right()), {}).dropAccepted);
    ASSERT_EQ(notices.size(), 1u);
    const auto source = notices.front().info.value(QStringLiteral("source")).value<QList<MivFileDataPtr>>();
    ASSERT_EQ(source.size(), 1);
    EXPECT_EQ(source.front()->pathKey(), path(QStringLiteral("A/x.arc")));
}

// Ctrl+C or Ctrl+X in one list, paste in the other panel: the window's
// operation copies the files there through the engine; the clipboard is
// emptied, so a second paste does nothing, and a cut removes nothing.
TEST_F(PanelDragDropTest, APastedSetArrivesOnceAndACutRemovesNothing)
{
    // An empty recorder lets the window's operations run for real.
    MivOperationsController::setRecorder({});
    // Without this, the copy could wait for a confirmation that nobody gives.
    MivContext::context()->setConfirmCopy(false);
    struct Case
    {
        const char* name;
        QKeySequence::StandardKey key;
    };
    const Case cases[] = {{"copy", QKeySequence::Copy}, {"cut", QKeySequence::Cut}};
    const QString into = path(QStringLiteral("B"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case pastes into the same folder, emptied of the last one's
        // copies (the panel is not asked to list it again meanwhile).
        QFile::remove(into + QStringLiteral("/f.txt"));
        QFile::remove(into + QStringLiteral("/g.txt"));
        mark(left(), {QStringLiteral("f.txt"), QStringLiteral("g.txt")});
        // The shortcut is taken from Qt's standard keys, so the test presses what the platform
        // uses for copying and cutting. The event carries the first combination of the sequence.
        const QKeySequence sequence(c.key);
        QKeyEvent press(QEvent::KeyPress, sequence[0].key(), sequence[0].keyboardModifiers());
        QCoreApplication::sendEvent(table(left()), &press);
        ASSERT_TRUE(MivClipboard::offersItems(QGuiApplication::clipboard()->mimeData()));
        notices.clear();

        right()->processPaste();
        // Checked right after the call, before any file is waited for: the clipboard is emptied
        // when the paste starts, not when the copying ends.
        EXPECT_FALSE(MivClipboard::offersItems(QGuiApplication::clipboard()->mimeData())) << "emptied at once";
        EXPECT_TRUE(mivtest::waitUntil([&] {
            return QFile::exists(into + QStringLiteral("/f.txt")) && QFile::exists(into + QStringLiteral("/g.txt"));
        }));
        // The files may be visible before the operation is finished. Waiting for it to leave the
        // registry keeps it from running on into the next case, which deletes these files.
        EXPECT_TRUE(mivtest::waitUntil([] { return Controller::instance().registeredOperations().isEmpty(); }));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices.front().object, dynamic_cast<const void*>(right()));
        // The number is 1 for the cut as well: a cut set is copied like any other, which is why
        // the sources in A are still there.
        EXPECT_EQ(notices.front().info.value(QStringLiteral("operation")).toULongLong(), 1u);
        // A paste goes into the folder the panel shows, so no folder is named.
        EXPECT_FALSE(notices.front().info.contains(QStringLiteral("dest")));
        QFile copied(into + QStringLiteral("/f.txt"));
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        EXPECT_EQ(copied.readAll(), QByteArray("data"));
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("A/f.txt"))));
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("A/g.txt"))));

        right()->processPaste();
        // Lets pending events run, so that a second notice would have arrived before the count is
        // checked.
        turnLoop();
        EXPECT_EQ(notices.size(), 1u) << "a set is pasted once";
    }
}

TEST_F(PanelDragDropTest, APasteLeavesAClipboardWithoutItemsAlone)
{
    // The text is the path of an existing file, yet plain text is not a set of items, so nothing
    // is pasted and the text stays.
    QGuiApplication::clipboard()->setText(path(QStringLiteral("A/f.txt")));
    right()->processPaste();
    turnLoop();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path(QStringLiteral("A/f.txt")));
    EXPECT_TRUE(notices.empty());
}

// From the thumbnails of one panel onto those of the other, with the
// window's operations running: the files are copied, with Shift moved, and
// a drop on a folder's picture lands inside that folder.
TEST_F(PanelDragDropTest, AThumbnailDragCopiesOrMovesTheFilesIntoTheFolderItLandsIn)
{
    MivOperationsController::setRecorder({});
    MivContext::context()->setConfirmCopy(false);
    // A file of its own for the move, so that the copies of the others can be checked against
    // their sources at the end.
    QFile file(path(QStringLiteral("A/h.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("moved");
    file.close();
    // Lists A again to get a row for the new file, which mark needs.
    ASSERT_TRUE(show(left(), QStringLiteral("A")));
    useView(MivFilesViewController::kViewTypeThumbnails);
    struct Case
    {
        const char* name;
        QStringList dragged;
        const char* onto; // a folder's picture; null: the air below the pictures
        Qt::KeyboardModifiers keys;
        // Paths relative to the test's top folder that must exist after the drop; the next field
        // lists those that must be gone. For "h.txt" with Shift these are "B/h.txt" and "A/h.txt".
        QStringList arrived;
        QStringList gone;
    };
    const Case cases[] = {
        {"copied into the shown folder", {"f.txt", "g.txt"}, nullptr, {}, {"B/f.txt", "B/g.txt"}, {}},
        {"moved with Shift", {"h.txt"}, nullptr, Qt::ShiftModifier, {"B/h.txt"}, {"A/h.txt"}},
        {"into the folder dropped on", {"x.arc"}, "inner", {}, {"B/inner/x.arc"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark(left(), c.dragged);
        const std::unique_ptr<QMimeData> data(left()->writeSelectionForDrag(thumbnails(left())));
        ASSERT_TRUE(data);
        EXPECT_EQ(thumbnails(left())->draggingIcon().size(), QSize(64, 64));
        const QPoint at = c.onto ? onRow(right(), QString::fromLatin1(c.onto)) : belowRows(right());
        // Makes sure that the chosen point means what the case says before the drop is tried. The
        // free space below the pictures counts as between items.
        EXPECT_EQ(thumbnails(right())->dropAt(at).position,
                  c.onto ? Drag::DropPosition::On : Drag::DropPosition::Between);
        const Outcome outcome = dragOver(right(), data.get(), at, c.keys);
        left()->draggingEnded(thumbnails(left()), outcome.dropAction);
        EXPECT_TRUE(thumbnails(left())->draggingIcon().isNull());
        EXPECT_TRUE(outcome.dropAccepted);
        // Both conditions are awaited together, as a move may show the new file while the old one
        // is still there. For a copy the second list is empty, and none_of is true for an empty
        // range.
        EXPECT_TRUE(mivtest::waitUntil([&] {
            const bool arrived = std::all_of(c.arrived.cbegin(), c.arrived.cend(),
                                             [&](const QString& name) { return QFile::exists(path(name)); });
            const bool gone = std::none_of(c.gone.cbegin(), c.gone.cend(),
                                           [&](const QString& name) { return QFile::exists(path(name)); });
            return arrived && gone;
        }));
        EXPECT_TRUE(mivtest::waitUntil([] { return Controller::instance().registeredOperations().isEmpty(); }));
    }
    for (const char* name : {"A/f.txt", "A/g.txt", "A/x.arc"})
        EXPECT_TRUE(QFile::exists(path(QString::fromLatin1(name)))) << name << ": a copy leaves its source";
    QFile moved(path(QStringLiteral("B/h.txt")));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("moved"));
}

// Another program's direct-save offer, played by the test: it proposes a
// name on its window, reads the target the drop writes there and answers
// the save request as the protocol says (S saved, E "take my bytes", F
// failed). What the drop saves comes in as a dropped file and is copied
// into the folder it was dropped on.
class DirectSaveOffer : public QMimeData
{
public:
    // Stands for the other program's window. Both methods work on the offer itself, so the name
    // comes from the test, and the target written by the drop can be read there later.
    class Source : public IMivDirectSaveSource
    {
    public:
        explicit Source(const DirectSaveOffer* offer)
            : m_offer(offer)
        {
        }
        QByteArray proposedName() override { return m_offer->name; }
        bool setTarget(const QByteArray& fileUrl) override
        {
            // Only notes the target. The file is made later, when the drop reads the direct-save
            // format.
            m_offer->target = fileUrl;
            return true;
        }

    private:
        // Not owned: the offer has to outlive the source that the provider makes for it.
        const DirectSaveOffer* m_offer;
    };

    QStringList formats() const override
    {
        // Both formats have to be listed, because the contents are produced on request and not
        // stored in the object. The second one carries the bytes for the reply E.
        return {MivDirectSaveDrop::format(), QStringLiteral("application/octet-stream")};
    }
    // The file the target names, read as the source reads it: the path
    // after the host, percent-decoded.
    QString targetPath() const
    {
        if (!target.startsWith("file://"))
            return QString();
        const qsizetype slash = target.indexOf('/', 7);
        return slash < 0 ? QString() : plat::Path::fromNative(QByteArray::fromPercentEncoding(target.mid(slash)));
    }

    QByteArray name;
    char reply = 'S';
    QByteArray bytes = "saved by the other program";
    // Mutable, as Qt reads the data through const methods and the drop reaches the offer through a
    // const pointer; the target and the counter still have to change.
    mutable QByteArray target;
    mutable int saveRequests = 0;

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        // Reading this format is the save request itself, so it has a side effect and is counted
        // each time.
        if (format == MivDirectSaveDrop::format()) {
            ++saveRequests;
            if (reply == 'S') {
                // NewOnly refuses an existing file. A second request for the same target would
                // therefore be answered with F, and nothing already there is overwritten.
                QFile file(targetPath());
                if (!file.open(QIODevice::NewOnly))
                    return QByteArray("F");
                file.write(bytes);
            }
            // With E or F no file is written here: after E the drop has to take the bytes and
            // write them itself.
            return QByteArray(1, reply);
        }
        return format == QLatin1String("application/octet-stream") ? QVariant(bytes) : QVariant();
    }
};

TEST_F(PanelDragDropTest, ADirectSaveDropMakesTheOfferedFileInTheFolderItLandsIn)
{
    MivOperationsController::setRecorder({});
    MivContext::context()->setConfirmCopy(false);
    // Returns null for data that is not the test's own offer, so other drags get no source from
    // it.
    MivDirectSaveDrop::setSourceProvider([](const QMimeData* data) -> std::unique_ptr<IMivDirectSaveSource> {
        const auto* offer = dynamic_cast<const DirectSaveOffer*>(data);
        return offer ? std::make_unique<DirectSaveOffer::Source>(offer) : nullptr;
    });
    struct Case
    {
        const char* name;
        QByteArray proposed;
        char reply;
        const char* onto;    // a folder row; null: below the rows
        const char* arrives; // null: refused
    };
    // The first three differ in who writes the file and where it lands. After the failed source
    // come names that must not become a file name: with a folder part, absolute, "..", empty or
    // with a line break.
    const Case cases[] = {
        {"saved by the source", "report.txt", 'S', nullptr, "B/report.txt"},
        {"the source gives its bytes", "given.txt", 'E', nullptr, "B/given.txt"},
        {"dropped on a folder", "inside.txt", 'S', "inner", "B/inner/inside.txt"},
        {"the source failed", "failed.txt", 'F', nullptr, nullptr},
        {"a name with a folder part", "../escaped.txt", 'S', nullptr, nullptr},
        {"a path", "/tmp/absolute.txt", 'S', nullptr, nullptr},
        {"a dot name", "..", 'S', nullptr, nullptr},
        {"no name", "", 'S', nullptr, nullptr},
        {"a line break", "two\nlines", 'S', nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectSaveOffer offer;
        offer.name = c.proposed;
        offer.reply = c.reply;
        notices.clear();
        const QPoint at = c.onto ? onRow(right(), QString::fromLatin1(c.onto)) : belowRows(right());
        // Shift, which asks for a move with other drags, is held in every case to show that it has
        // no effect here.
        const Outcome outcome = dragOver(right(), &offer, at, Qt::ShiftModifier);
        EXPECT_EQ(outcome.moveAction, Qt::CopyAction) << "the other program's file is copied, never moved";
        EXPECT_EQ(outcome.dropAccepted, c.arrives != nullptr);
        if (!c.arrives) {
            EXPECT_TRUE(notices.empty());
            // Two kinds of refusal are told apart: the failing source was asked once and answered
            // F, while an unusable name ends the drop before any save request.
            if (c.reply == 'F')
                EXPECT_EQ(offer.saveRequests, 1);
            else
                EXPECT_EQ(offer.saveRequests, 0) << "an unusable name is never sent back as a target";
            continue;
        }
        EXPECT_EQ(outcome.dropAction, Qt::CopyAction);
        ASSERT_EQ(notices.size(), 1u);
        const auto source = notices.front().info.value(QStringLiteral("source")).value<QList<MivFileDataPtr>>();
        ASSERT_EQ(source.size(), 1);
        // Saved where the drop asked, outside the folder it lands in.
        EXPECT_EQ(source.front()->realPath(), offer.targetPath());
        EXPECT_FALSE(offer.targetPath().startsWith(path(QStringLiteral("B"))));
        EXPECT_TRUE(MivLocalCopies::copies().contains(offer.targetPath())) << "the saved file goes at quit";
        // The drop has returned by now, but the copy is a separate operation and may still be
        // under way.
        EXPECT_TRUE(mivtest::waitUntil([&] { return QFile::exists(path(QString::fromLatin1(c.arrives))); }));
        EXPECT_TRUE(mivtest::waitUntil([] { return Controller::instance().registeredOperations().isEmpty(); }));
        QFile arrived(path(QString::fromLatin1(c.arrives)));
        ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
        EXPECT_EQ(arrived.readAll(), offer.bytes);
    }
    // The places where the refused names would have ended up: "../escaped.txt" taken from B, for
    // instance, leads to "escaped.txt" in the test's top folder.
    for (const char* name : {"escaped.txt", "B/escaped.txt", "B/failed.txt"})
        EXPECT_FALSE(QFile::exists(path(QString::fromLatin1(name)))) << name;
    // The provider is shared by the process, so it is taken out again for later drops.
    MivDirectSaveDrop::setSourceProvider({});
}

// KDE's archive manager on a private session bus, played by the test: it
// extracts the dragged entries into the folder the drop names.
class ArchiveExtractService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.ark.DndExtract")

public:
    // Each folder the service was asked for, in order, so a test can see both that a call came and
    // that none did.
    QStringList folders;

public Q_SLOTS:
    // Exported on the bus under the interface named in the class info, so its name and its single
    // string argument are part of what the caller relies on. A slot in a class declared in a .cpp
    // file also needs the .moc include at the end.
    void extractSelectedFilesTo(const QString& folder)
    {
        folders << folder;
        QFile file(folder + QStringLiteral("/entry.txt"));
        if (file.open(QIODevice::NewOnly))
            file.write("extracted");
    }
};

TEST_F(PanelDragDropTest, AnArchiveExtractDropHasTheArchiveManagerWriteIntoALocalFolder)
{
    mivtest::PrivateSessionBus bus(QStringLiteral("ark-bus"), mivtest::PrivateSessionBus::Services::None);
    if (!bus.running())
        GTEST_SKIP() << "no private session bus: dbus-daemon could not be started "
                        "(scripts/install-deps --with-tests installs it)";
    // Named connections outlive the test unless ended: a later run would
    // get them back, still on this bus, gone by then.
    const auto endConnections = qScopeGuard([] {
        // The guard runs on each way out of the test, a failed ASSERT included. It is declared
        // after the bus and is therefore destroyed first, so the connections end while the bus
        // object still exists.
        MivArchiveExtractDrop::resetConnection();
        QDBusConnection::disconnectFromBus(QStringLiteral("mivo-test-ark-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("mivo-test-ark-client"));
    });
    // Two named connections to the same bus, so that the service and the drop meet as two programs
    // would, although both live in this process.
    QDBusConnection serviceBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("mivo-test-ark-service"));
    QDBusConnection clientBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("mivo-test-ark-client"));
    ArchiveExtractService service;
    // The object is registered before the service name, so whoever finds the name also finds the
    // object.
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/DndExtract/1"), &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.kde.ark-4242")));
    MivArchiveExtractDrop::setConnection(clientBus);

    const auto offer = [](const QByteArray& service, const QByteArray& object) {
        auto data = std::make_unique<QMimeData>();
        // The offer holds no file and no URL, just the bus name and the object path to call.
        data->setData(QStringLiteral("application/x-kde-ark-dndextract-service"), service);
        data->setData(QStringLiteral("application/x-kde-ark-dndextract-path"), object);
        return data;
    };
    // Onto a folder row: the manager writes there, and the drop posts no
    // copy of its own.
    const auto good = offer("org.kde.ark-4242", "/DndExtract/1");
    const Outcome into = dragOver(right(), good.get(), onRow(right(), QStringLiteral("inner")), {});
    EXPECT_TRUE(into.dropAccepted);
    EXPECT_EQ(into.dropAction, Qt::CopyAction);
    // The service lives in this thread and answers only while events are handled, so the file has
    // to be waited for with the loop running.
    EXPECT_TRUE(mivtest::waitUntil([&] { return QFile::exists(path(QStringLiteral("B/inner/entry.txt"))); }));
    // Exactly one call, with the folder of the row dropped on and not the one the panel shows.
    EXPECT_EQ(service.folders, QStringList{path(QStringLiteral("B/inner"))});
    EXPECT_TRUE(notices.empty());

    // Names that are no bus names or object paths are refused unasked.
    for (const auto& [serviceName, object] : {std::pair<QByteArray, QByteArray>{"org.kde.ark-4242", "/DndExtract/../1"},
                                              {"not a bus name", "/DndExtract/1"},
                                              {"org.kde.ark-4242", "relative"}}) {
        const auto hostile = offer(serviceName, object);
        EXPECT_FALSE(dragOver(right(), hostile.get(), belowRows(right()), {}).dropAccepted) << serviceName.constData();
    }
    // Gives a call that had been sent after all the time to reach the service, so that the
    // unchanged count means something.
    turnLoop();
    EXPECT_EQ(service.folders.size(), 1);

    // A folder that is not local (here one inside an archive) cannot take
    // what the manager writes itself.
    ASSERT_NO_FATAL_FAILURE(openPackedZip(right()));
    // The offer is the one accepted before; only the folder has changed. The refusal already comes
    // with the move, before anything is dropped.
    EXPECT_FALSE(dragOver(right(), good.get(), belowRows(right()), {}).moveAccepted);
    turnLoop();
    EXPECT_EQ(service.folders.size(), 1);
    serviceBus.unregisterObject(QStringLiteral("/DndExtract/1"));
}

// Dragging an entry of an archive out to another program: the program asks
// for the URI list at the drop and gets a local file holding the entry's
// bytes, made then and kept until quit; the program's own readers never
// make it.
TEST_F(PanelDragDropTest, ADragOfAnArchiveEntryGivesOtherProgramsALocalFileWithItsBytes)
{
    MivOperationsController::setRecorder({});
    // openPackedZip uses ASSERTs, which end only the helper. The macro passes such a failure on,
    // so the test does not continue with a panel that shows the wrong folder.
    ASSERT_NO_FATAL_FAILURE(openPackedZip(left()));

    mark(left(), {QStringLiteral("packed.txt")});
    const std::unique_ptr<QMimeData> data(left()->writeSelectionForDrag(table(left())));
    ASSERT_TRUE(data);
    const MivPromisedFilesMimeData* promise = MivPromisedFilesMimeData::of(data.get());
    ASSERT_TRUE(promise);
    // The format is announced without being produced. The empty list of copies below shows that
    // asking for its presence makes no file.
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
    // Inside the program the entry travels by its key; nothing is made.
    EXPECT_EQ(MivClipboard::itemPathsOf(data.get()), QStringList{row(left(), QStringLiteral("packed.txt"))->pathKey()});
    // The program's own readers leave the URL list out, because reading it is what makes the copy.
    EXPECT_FALSE(MivClipboard::itemDataOf(data.get()).uriList.has_value());
    EXPECT_FALSE(MivClipboard::offersUriList(data.get()));
    EXPECT_TRUE(promise->copies().isEmpty());

    // Another program asks at the drop, and again: one local copy.
    const QByteArray list = data->data(QStringLiteral("text/uri-list"));
    // The second request returns the same list, so the entry is not extracted again under another
    // name.
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), list);
    const QStringList paths = MivClipboard::filePathsOf(list);
    ASSERT_EQ(paths.size(), 1) << list.constData();
    EXPECT_EQ(plat::PathString::lastPathComponent(paths.front()), QStringLiteral("packed.txt"));
    // The copy lies outside the test's top folder, which is what path gives for an empty name, so
    // it does not show up among the listed files.
    EXPECT_FALSE(paths.front().startsWith(path(QString())));
    QFile copy(paths.front());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("inside the archive"));
    // The promise knows the copies it has made, and there is still just one after two requests.
    EXPECT_EQ(promise->copies(), paths);
    EXPECT_TRUE(MivLocalCopies::copies().contains(paths.front())) << "it goes at quit";
    left()->draggingEnded(table(left()), Qt::CopyAction);
    // The copy would otherwise stay until the program quits, so the test removes it itself, after
    // the drag has ended.
    MivLocalCopies::remove(paths.front());
}

} // namespace

#include "MivPanelDragDropTest.moc"
