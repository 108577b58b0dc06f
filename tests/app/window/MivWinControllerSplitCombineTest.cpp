#include "WindowOperationsFixture.h"

#include "app/controls/MivNumericTextField.h"
#include "app/filetools/MivProcessWindowController.h"
#include "app/filetools/MivSplittingConfigWindowController.h"
#include "app/menu/MivMainMenu.h"
#include "support/RandomBytes.h"

#include <QAction>
#include <QFile>
#include <QMenuBar>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WindowSplitCombine : public mivtest::WindowOperationsFixture
{
protected:
    void SetUp() override
    {
        WindowOperationsFixture::SetUp();
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
        controller->window()->menuBar()->show();
    }
    void TearDown() override
    {
        menu.reset();
        WindowOperationsFixture::TearDown();
    }
    void trigger(const char* name)
    {
        QAction* action = menu->action(QString::fromLatin1(name));
        ASSERT_TRUE(action);
        for (QObject* object : action->associatedObjects()) {
            if (auto* owner = qobject_cast<QMenu*>(object))
                Q_EMIT owner->aboutToShow();
        }
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
    }
    std::unique_ptr<MivMainMenu> menu;
};

// Split from the left panel into the right one's folder, then combine
// there: the joined file equals the source, and the right panel lists the
// parts once the work ended.
TEST_F(WindowSplitCombine, SplitIntoTheOtherPanelThenCombineThere)
{
    const QByteArray bytes = mivtest::randomBytes(2500, 21);
    {
        QFile file(path(QStringLiteral("A/f.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    ASSERT_TRUE(show(left(), QStringLiteral("A")));
    ASSERT_TRUE(cursor(left(), QStringLiteral("f.txt")));
    EXPECT_EQ(menu->action(QStringLiteral("splitFile:"))->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    trigger("splitFile:");
    MivSplittingConfigWindowController* sheet = controller->splitConfigController();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(mivtest::waitUntil([&] { return sheet->isWindowLoaded() && sheet->window()->isVisible(); }));
    EXPECT_EQ(sheet->pathField()->text(), path(QStringLiteral("B")));
    sheet->bytesNumber()->setText(QStringLiteral("1000"));
    sheet->okAction();
    ASSERT_TRUE(
        mivtest::waitUntil([&] { return !controller->splitConfigController() && !controller->splitCombineJob(); }));
    for (const char* name : {"B/f.txt.001", "B/f.txt.002", "B/f.txt.003", "B/f.txt.crc"})
        EXPECT_TRUE(QFile::exists(path(QString::fromLatin1(name)))) << name;
    ASSERT_TRUE(mivtest::waitUntil([&] { return row(right(), QStringLiteral("f.txt.003")) != nullptr; }))
        << "the other panel was refreshed";

    controller->filesComponentActivated(right());
    ASSERT_TRUE(cursor(right(), QStringLiteral("f.txt.crc")));
    trigger("combineFiles:");
    ASSERT_TRUE(mivtest::waitUntil([&] { return !controller->splitCombineJob(); }));
    EXPECT_EQ(readFile(path(QStringLiteral("B/f.txt"))), bytes);
    EXPECT_TRUE(presented.empty());
    ASSERT_TRUE(mivtest::waitUntil([&] { return row(right(), QStringLiteral("f.txt")) != nullptr; }));

    // A damaged part: the combine warns once its work ended.
    QFile::resize(path(QStringLiteral("B/f.txt.002")), 10);
    ASSERT_TRUE(cursor(right(), QStringLiteral("f.txt.001")));
    trigger("combineFiles:");
    ASSERT_TRUE(mivtest::waitUntil([&] { return !controller->splitCombineJob(); }));
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented.front().code(), -12);
    EXPECT_TRUE(presented.front().localizedDescription().startsWith(QStringLiteral("Combining Warning")));
    EXPECT_TRUE(presented.front().localizedDescription().contains(QStringLiteral("Created file has wrong CRC !")));
}

} // namespace
