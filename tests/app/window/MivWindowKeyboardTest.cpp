#include "RealSidesWindowFixture.h"

#include "FileData/MivFileDataOpener.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/MivFilesCompareWindowController.h"
#include "app/editor/MivTextView.h"
#include "app/menu/MivMainMenu.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/window/MivActionStatusHolder.h"
#include "platform/NotificationCenter.h"
#include "platform/Path.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <vector>

namespace {

using mivtest::waitUntil;

// The main window as a keyboard user meets it: its menu, real sides, the
// operations engine's requests recorded and the archive plug-ins asked as
// the program asks them. The left side lists A (a.txt, b.txt, x.zip), the
// right one B (other.txt).
class KeyboardWindow : public mivtest::RealSidesWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        for (const char* name : {"A", "B"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name))));
        const std::pair<const char*, const char*> files[] = {
            {"A/a.txt", "one\n"}, {"A/b.txt", "two\n"}, {"A/x.zip", ""}, {"B/other.txt", "other\n"}};
        for (const auto& [name, text] : files) {
            QFile file(path(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        MivOperationsController::setRecorder(
            [this](const MivOperationsController::Execution& execution) { executions.push_back(execution); });
        MivActionStatusHolder::setArchivePluginResolver([](const MivFileDataPtr& item) {
            const auto context = MivContext::context();
            return context ? context->resolveArchivePlugin(item) : nullptr;
        });
        ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
        // The action state reads the panels through the window.
        MivContext::context()->setFileOperationContext(controller);
        focus(left());
    }
    void TearDown() override
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        menu.reset();
        MivOperationsController::setRecorder({});
        MivActionStatusHolder::setArchivePluginResolver({});
        RealSidesWindowFixture::TearDown();
    }
    void windowMade() override
    {
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
    }

    MivFilesViewController* panel() const { return left()->activePanel(); }
    static void press(QKeyCombination key)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }
    void focusRow(const QString& name)
    {
        const MivFileDataPtr item = row(panel(), name);
        ASSERT_TRUE(item) << name.toStdString();
        table(left())->gotoElement(panel()->arrayController()->indexOfDataObject(item));
        ASSERT_TRUE(waitUntil([&] { return panel()->selectedFile() == item; }));
    }
    // Puts the cursor on ".." and waits until the panel has told of it (it
    // tells of a cursor that has rested), so that the action state knows
    // nothing can be copied or viewed.
    void restOnParentRow()
    {
        const MivFileDataPtr up = panel()->arrayController()->dataObjectAtIndex(0);
        ASSERT_TRUE(up && up->isUpFolderData());
        bool told = false;
        plat::NotificationToken token = plat::NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(ksFilesTableSelectionChanged), nullptr, [&](const plat::Notification& notice) {
                if (notice.userInfo.value(QStringLiteral("context")).value<MivFileDataPtr>() == up)
                    told = true;
            });
        table(left())->gotoElement(1);
        table(left())->gotoElement(0);
        ASSERT_TRUE(waitUntil([&] { return told; }));
        const MivActionStatusHolder& holder = MivActionStatusHolder::sharedInstance();
        ASSERT_TRUE(waitUntil([&] { return !holder.copyEnabled() && !holder.viewEnabled() && !holder.editEnabled(); }));
    }
    // The key presses arrive together, as from a fast typist: all are
    // handled in one turn of the event loop.
    void postKeys(const QList<QKeyCombination>& keys)
    {
        for (const QKeyCombination& key : keys) {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(table(left()), new QKeyEvent(type, key.key(), key.keyboardModifiers()));
        }
    }
    static QMenu* shownMenu()
    {
        QMenu* shown = nullptr;
        waitUntil([&] { return (shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
                  std::chrono::seconds(5));
        return shown;
    }
    static void closePopup()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    }

    std::unique_ptr<MivMainMenu> menu;
    std::vector<MivOperationsController::Execution> executions;
};

// A command key pressed right after the cursor left ".." acts on the row
// the cursor moved to, though the panel tells of the move only once the
// cursor rests.
TEST_F(KeyboardWindow, CommandKeysRightAfterLeavingTheParentRowActOnTheNewRow)
{
    const QString first = path(QStringLiteral("A/a.txt"));
    auto& documents = MivDocumentController::sharedDocumentController();
    // Copy goes to the engine; view and edit open the file.
    for (const Qt::Key key : {Qt::Key_F5, Qt::Key_F3, Qt::Key_F4}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        documents.closeAllDocuments();
        executions.clear();
        ASSERT_NO_FATAL_FAILURE(focus(left()));
        ASSERT_NO_FATAL_FAILURE(restOnParentRow());
        postKeys({QKeyCombination(Qt::Key_Down), QKeyCombination(key)});
        if (key == Qt::Key_F5) {
            EXPECT_TRUE(waitUntil([&] { return !executions.empty(); })) << "the key was dropped";
            if (executions.size() != 1)
                continue;
            const auto& run = executions.front();
            EXPECT_EQ(run.record->operation(), MivOperationsController::Copy);
            ASSERT_EQ(run.record->source().size(), 1);
            EXPECT_EQ(run.record->source().front()->pathKey(), first);
            EXPECT_EQ(run.record->dest()->pathKey(), path(QStringLiteral("B")));
            continue;
        }
        EXPECT_TRUE(waitUntil([&] { return documents.documents().size() == 1; })) << "the key was dropped";
        if (documents.documents().size() != 1)
            continue;
        MivFileContentController* document = documents.documents().first();
        EXPECT_EQ(document->fileURL(), plat::Path::toFileQUrl(first));
        EXPECT_EQ(document->viewEditable(), key == Qt::Key_F4);
        EXPECT_TRUE(executions.empty());
    }
}

} // namespace
