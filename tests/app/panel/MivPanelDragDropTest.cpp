#include "app/window/WindowOperationsFixture.h"

#include "app/files-table/MivFilesTableView.h"
#include "app/views/MivPasteboard.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/NotificationCenter.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>

namespace {

using Controller = MivOperationsController;
using Drag = IMivFilesTableDragDelegate;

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
    const void* object = nullptr;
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
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("B/inner"))));
        QFile file(path(QStringLiteral("B/b.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(show(right(), QStringLiteral("B")));
        m_token = plat::NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(ksFilesTableDropCompleteNotification), nullptr, [this](const plat::Notification& n) {
                notices.push_back({n.object, n.userInfo});
            });
        for (MivFilesViewController* panel : {left(), right()}) {
            MivFilesTableView* view = panel->filesTable();
            view->resize(500, 400);
            view->show();
        }
    }
    void TearDown() override
    {
        m_token.reset();
        QGuiApplication::clipboard()->clear();
        WindowOperationsFixture::TearDown();
    }

    static MivFilesTableView* table(MivFilesViewController* panel) { return panel->filesTable(); }
    static int rowIndex(MivFilesViewController* panel, const QString& name)
    {
        return panel->arrayController()->indexOfDataObject(row(panel, name));
    }
    // Points of the viewport: the middle of a row, just below its top edge,
    // and below the last row.
    static QPoint onRow(MivFilesViewController* panel, const QString& name)
    {
        MivFilesTableView* view = table(panel);
        const int r = rowIndex(panel, name);
        return QPoint(view->viewport()->width() / 2, view->rowViewportPosition(r) + view->rowHeight(r) / 2);
    }
    static QPoint aboveRow(MivFilesViewController* panel, const QString& name)
    {
        MivFilesTableView* view = table(panel);
        return QPoint(view->viewport()->width() / 2, view->rowViewportPosition(rowIndex(panel, name)) + 1);
    }
    static QPoint belowRows(MivFilesViewController* panel)
    {
        return QPoint(table(panel)->viewport()->width() / 2, table(panel)->viewport()->height() - 2);
    }

    void mark(MivFilesViewController* panel, const QStringList& marked)
    {
        panel->clearSelection();
        for (const QString& name : marked)
            ASSERT_TRUE(panel->addToSelection(row(panel, name))) << name.toStdString();
    }

    struct Outcome
    {
        bool moveAccepted = false;
        Qt::DropAction moveAction = Qt::IgnoreAction;
        bool dropAccepted = false;
        Qt::DropAction dropAction = Qt::IgnoreAction;
    };
    // Enters, moves and drops (or leaves) at the point, as Qt delivers a drag.
    static Outcome dragOver(MivFilesViewController* panel, const QMimeData* data, QPoint at,
                            Qt::KeyboardModifiers modifiers, bool drop = true,
                            Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
    {
        QWidget* viewport = table(panel)->viewport();
        Outcome outcome;
        QDragEnterEvent enter(at, offered, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, offered, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &move);
        outcome.moveAccepted = move.isAccepted();
        outcome.moveAction = move.dropAction();
        if (!drop) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(viewport, &leave);
            return outcome;
        }
        QDropEvent dropEvent(QPointF(at), offered, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &dropEvent);
        outcome.dropAccepted = dropEvent.isAccepted();
        outcome.dropAction = dropEvent.dropAction();
        return outcome;
    }

    std::vector<DropNotice> notices;

private:
    plat::NotificationToken m_token;
};

TEST_F(PanelDragDropTest, ADragCarriesTheSelectionAsFileUrlsKeysAndNamesWithABadgedImage)
{
    mark(left(), {QStringLiteral("f.txt"), QStringLiteral("g.txt")});
    const std::unique_ptr<QMimeData> data(left()->writeSelectionForDrag(table(left())));
    ASSERT_TRUE(data);
    const QString f = path(QStringLiteral("A/f.txt"));
    const QString g = path(QStringLiteral("A/g.txt"));
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")),
              plat::Path::toFileUrl(f).toLatin1() + "\r\n" + plat::Path::toFileUrl(g).toLatin1() + "\r\n");
    EXPECT_EQ(MivPasteboard::itemPathsOf(data.get()), (QStringList{f, g}));
    EXPECT_EQ(data->text(), QStringLiteral("f.txt\ng.txt"));
    EXPECT_FALSE(data->hasFormat(MivPasteboard::copiedFilesFormat())) << "a drag is no copy";
    EXPECT_EQ(table(left())->draggingIcon().size(), QSize(64, 64));
    left()->draggingEnded(table(left()), Qt::CopyAction);
    EXPECT_TRUE(table(left())->draggingIcon().isNull());

    // The ".." row alone is nothing to drag.
    left()->clearSelection();
    cursor(left(), QStringLiteral(".."));
    EXPECT_EQ(left()->writeSelectionForDrag(table(left())), nullptr);
    EXPECT_TRUE(table(left())->draggingIcon().isNull());
}

TEST_F(PanelDragDropTest, TheCountBadgeSitsInTheLowerRightCorner)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    MivFilesViewController::drawDraggingBadge(2, image);
    // The circle's left part, clear of the digit, is the badge's red.
    const QColor red = image.pixelColor(47, 55);
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 60);
    EXPECT_GT(red.alpha(), 120);
    bool white = false;
    for (int y = 46; y < 64 && !white; ++y)
        for (int x = 44; x < 62 && !white; ++x)
            white = image.pixelColor(x, y).green() > 200;
    EXPECT_TRUE(white) << "the count is written in white";
    for (const QPoint at : {QPoint(5, 5), QPoint(60, 5), QPoint(5, 60), QPoint(32, 32)})
        EXPECT_EQ(image.pixelColor(at).alpha(), 0) << at.x() << "," << at.y();
}

// The drop matrix: where the drag comes from, where it is dropped, which
// keys are held. An accepted drop posts exactly one notice, which the
// window turns into exactly one operation; a refused one posts nothing.
TEST_F(PanelDragDropTest, TheDropOperationFollowsSourceRowAndKeys)
{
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
        quint64 operation; // 0: refused
        const char* dest;  // the "dest" folder; null: none
        Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    };
    const QStringList files{QStringLiteral("f.txt"), QStringLiteral("g.txt")};
    const QStringList sub{QStringLiteral("sub")};
    const Case cases[] = {
        {"same view, between rows", From::SameView, files, Where::Above, "g.txt", {}, 0, nullptr},
        {"same view, below the rows", From::SameView, files, Where::Below, nullptr, {}, 0, nullptr},
        {"same view, on a file", From::SameView, files, Where::On, "x.arc", {}, 0, nullptr},
        {"same view, on a folder", From::SameView, files, Where::On, "sub", {}, 1, "A/sub"},
        {"same view, on a folder with Alt", From::SameView, files, Where::On, "sub", Qt::AltModifier, 16, "A/sub"},
        {"same view, on a folder with Shift", From::SameView, files, Where::On, "sub", Qt::ShiftModifier, 16, "A/sub"},
        {"same view, a folder on itself", From::SameView, sub, Where::On, "sub", {}, 0, nullptr},
        {"same view, on ..", From::SameView, files, Where::On, "..", {}, 1, ""},
        {"other panel, below the rows", From::OtherPanel, files, Where::Below, nullptr, {}, 1, nullptr},
        {"other panel, between rows", From::OtherPanel, files, Where::Above, "b.txt", {}, 1, nullptr},
        {"other panel, with Alt", From::OtherPanel, files, Where::Below, nullptr, Qt::AltModifier, 16, nullptr},
        {"other panel, with Shift", From::OtherPanel, files, Where::Below, nullptr, Qt::ShiftModifier, 16, nullptr},
        {"other panel, move not offered", From::OtherPanel, files, Where::Below, nullptr, Qt::ShiftModifier, 1, nullptr,
         Qt::CopyAction},
        {"other panel, on a file", From::OtherPanel, files, Where::On, "b.txt", {}, 0, nullptr},
        {"other panel, on a folder", From::OtherPanel, files, Where::On, "inner", {}, 1, "B/inner"},
        {"other panel, on ..", From::OtherPanel, sub, Where::On, "..", Qt::AltModifier, 16, ""},
        {"other program, below the rows", From::OtherProgram, files, Where::Below, nullptr, {}, 1, nullptr},
        {"other program, with Shift", From::OtherProgram, files, Where::Below, nullptr, Qt::ShiftModifier, 16, nullptr},
        {"other program, on a file", From::OtherProgram, files, Where::On, "b.txt", {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MivFilesViewController* target = c.from == From::SameView ? left() : right();
        mark(left(), c.dragged);
        std::unique_ptr<QMimeData> data;
        if (c.from == From::OtherProgram) {
            // Another program offers file URLs, and nothing of ours.
            QList<MivFileDataPtr> items;
            for (const QString& name : c.dragged)
                items << row(left(), name);
            std::unique_ptr<QMimeData> ours(MivPasteboard::mimeDataForItems(items, MivPasteboard::Purpose::Drag));
            data = std::make_unique<QMimeData>();
            data->setData(QStringLiteral("text/uri-list"), ours->data(QStringLiteral("text/uri-list")));
        } else {
            data.reset(left()->writeSelectionForDrag(table(left())));
        }
        ASSERT_TRUE(data);
        const QPoint at = c.where == Where::On      ? onRow(target, QString::fromLatin1(c.rowName))
                          : c.where == Where::Above ? aboveRow(target, QString::fromLatin1(c.rowName))
                                                    : belowRows(target);
        notices.clear();
        executions.clear();

        const Outcome outcome = dragOver(target, data.get(), at, c.keys, true, c.offered);
        if (c.from != From::OtherProgram)
            left()->draggingEnded(table(left()), outcome.dropAction);

        const Qt::DropAction action = c.operation == 16 ? Qt::MoveAction : Qt::CopyAction;
        EXPECT_EQ(outcome.moveAccepted, c.operation != 0);
        EXPECT_EQ(outcome.dropAccepted, c.operation != 0);
        if (c.operation == 0) {
            EXPECT_TRUE(notices.empty());
            EXPECT_TRUE(executions.empty());
            continue;
        }
        EXPECT_EQ(outcome.moveAction, action);
        EXPECT_EQ(outcome.dropAction, action);
        ASSERT_EQ(notices.size(), 1u);
        const DropNotice& notice = notices.front();
        EXPECT_EQ(notice.object, dynamic_cast<const void*>(target));
        EXPECT_EQ(notice.info.value(QStringLiteral("operation")).toULongLong(), c.operation);
        EXPECT_EQ(names(notice.info.value(QStringLiteral("source")).value<QList<MivFileDataPtr>>()), c.dragged);
        EXPECT_EQ(notice.info.value(QStringLiteral("draggingSource")).value<QObject*>(),
                  c.from == From::OtherProgram ? nullptr : static_cast<QObject*>(left()));
        EXPECT_EQ(notice.info.contains(QStringLiteral("draggingSource")), c.from != From::OtherProgram);
        const auto dest = notice.info.value(QStringLiteral("dest")).value<MivFileDataPtr>();
        EXPECT_EQ(notice.info.contains(QStringLiteral("dest")), c.dest != nullptr);
        if (c.dest) {
            EXPECT_EQ(dest->pathKey(), plat::PathString::strippingTrailingSlashes(path(QString::fromLatin1(c.dest))));
        }

        // The window starts that one operation, into that folder.
        ASSERT_EQ(executions.size(), 1u);
        EXPECT_EQ(executions.front().record->operation(), c.operation == 16 ? Controller::Move : Controller::Copy);
        EXPECT_EQ(executions.front().record->dest()->pathKey(),
                  c.dest ? dest->pathKey() : target->context()->pathKey());
    }
}

TEST_F(PanelDragDropTest, AFolderNeverGoesIntoItselfNorIntoThePanelShowingIt)
{
    mark(left(), {QStringLiteral("sub")});
    const std::unique_ptr<QMimeData> data(left()->writeSelectionForDrag(table(left())));
    ASSERT_TRUE(data);
    // The other panel shows the dragged folder itself, then its parent
    // (another object for "sub" than the one dragged), then a folder in it.
    ASSERT_TRUE(show(right(), QStringLiteral("A/sub")));
    EXPECT_FALSE(dragOver(right(), data.get(), belowRows(right()), {}).dropAccepted);
    ASSERT_TRUE(show(right(), QStringLiteral("A")));
    EXPECT_FALSE(dragOver(right(), data.get(), onRow(right(), QStringLiteral("sub")), {}).dropAccepted);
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
    EXPECT_FALSE(dragOver(right(), &onlyHostile, belowRows(right()), {}).dropAccepted);
    EXPECT_TRUE(notices.empty());

    QMimeData mixed;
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
    MivOperationsController::setRecorder({});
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
        const QKeySequence sequence(c.key);
        QKeyEvent press(QEvent::KeyPress, sequence[0].key(), sequence[0].keyboardModifiers());
        QCoreApplication::sendEvent(table(left()), &press);
        ASSERT_TRUE(MivPasteboard::offersItems(QGuiApplication::clipboard()->mimeData()));
        notices.clear();

        right()->processPaste();
        EXPECT_FALSE(MivPasteboard::offersItems(QGuiApplication::clipboard()->mimeData())) << "emptied at once";
        EXPECT_TRUE(mivtest::waitUntil([&] {
            return QFile::exists(into + QStringLiteral("/f.txt")) && QFile::exists(into + QStringLiteral("/g.txt"));
        }));
        EXPECT_TRUE(mivtest::waitUntil([] { return Controller::instance().registeredOperations().isEmpty(); }));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices.front().object, dynamic_cast<const void*>(right()));
        EXPECT_EQ(notices.front().info.value(QStringLiteral("operation")).toULongLong(), 1u);
        EXPECT_FALSE(notices.front().info.contains(QStringLiteral("dest")));
        QFile copied(into + QStringLiteral("/f.txt"));
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        EXPECT_EQ(copied.readAll(), QByteArray("data"));
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("A/f.txt"))));
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("A/g.txt"))));

        right()->processPaste();
        turnLoop();
        EXPECT_EQ(notices.size(), 1u) << "a set is pasted once";
    }
}

TEST_F(PanelDragDropTest, APasteLeavesAClipboardWithoutItemsAlone)
{
    QGuiApplication::clipboard()->setText(path(QStringLiteral("A/f.txt")));
    right()->processPaste();
    turnLoop();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path(QStringLiteral("A/f.txt")));
    EXPECT_TRUE(notices.empty());
}

} // namespace
