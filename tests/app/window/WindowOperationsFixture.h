#pragma once

#include "support/WaitUntil.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivItemHooks.h"
#include "app/controls/MivCollapsibleSplitView.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivActionStatusHolder.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace mivtest {

// A side holding one real panel that lists its folder itself; the busy
// badges the window sets on it are recorded.
class PanelSide : public MivFilesTabViewController
{
public:
    explicit PanelSide(QWidget* parent)
        : MivFilesTabViewController(parent)
        , m_panel(MivFilesViewController::create())
        , m_state(std::make_shared<MivContextEntry>())
    {
        // A loaded side state without a container: the panel lists by itself.
        m_state->setLoaded(true);
        m_panel->setEntry(m_state);
        table = new QLineEdit(this);
        setFocusProxy(table);
    }
    MivFilesViewController* activePanel() const override { return m_panel.get(); }
    void didBuildControls() override {}
    void saveState() override {}
    void shutdown() override {}
    void setProcessingForPanel(const MivFilesViewController* panel, bool value) override
    {
        if (panel == m_panel.get())
            processing.push_back(value);
    }

    QLineEdit* table = nullptr;
    std::vector<bool> processing;

private:
    std::shared_ptr<MivFilesViewController> m_panel;
    std::shared_ptr<MivContextEntry> m_state;
};

// The main window over two real panels showing temporary folders, with the
// operations controller's recorder and the window as the settings'
// file-operation context.
//   A: f.txt, g.txt, x.arc, sub/      B: (empty)      C: (empty)
class WindowOperationsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        MivFileDataManager::registerHooks();
        MivFileManager::sharedInstance().setWatchLatency(3600);
        // The temporary folder stands for a local volume (the trash's rule).
        MivItemHooks::setIsLocalVolumeForURL([](const QUrl& url) { return std::optional<bool>(url.isLocalFile()); });
        MivCollapsibleSplitView::setAnimationsEnabled(false);
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { presented.push_back(error); });
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"A/sub", "B", "C"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name))));
        for (const char* name : {"A/f.txt", "A/g.txt", "A/x.arc"}) {
            QFile file(path(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("data");
        }
        MivOperationsController::setRecorder(
            [this](const MivOperationsController::Execution& execution) { executions.push_back(execution); });
        controller = std::make_shared<MivWinController>([](QWidget* parent) { return new PanelSide(parent); });
        MivContext::context()->setFileOperationContext(controller);
        controller->window()->resize(1200, 600);
        controller->showWindow();
        ASSERT_TRUE(show(left(), QStringLiteral("A")));
        ASSERT_TRUE(show(right(), QStringLiteral("B")));
        controller->filesComponentActivated(left());
    }
    void TearDown() override
    {
        MivOperationsController::setRecorder({});
        MivActionStatusHolder::setArchivePluginResolver({});
        // Queued listings hold their panel: once the panels are gone no
        // reload of a folder is left to fail after the folders are removed.
        std::vector<std::weak_ptr<MivFilesViewController>> panels;
        if (controller)
            panels = {left()->weak_from_this(), right()->weak_from_this()};
        controller.reset();
        for (const auto& panel : panels)
            EXPECT_TRUE(waitUntil([&] { return panel.expired(); }));
        MivCollapsibleSplitView::setAnimationsEnabled(true);
        MivErrorPresenter::setPresentationHandler({});
        MivContext::resetForTesting();
        MivItemHooks::setIsLocalVolumeForURL({});
        // The holder lives for the process: later tests start from "nothing possible".
        MivActionStatusHolder& holder = MivActionStatusHolder::sharedInstance();
        holder.updateContextActionsState(nullptr);
        holder.updateHighlightActionsState(nullptr);
        holder.updateSelectionState();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Through the item factory, as the program opens folders (with their parents).
    static MivFileDataPtr item(const QString& at) { return MivFileDataManager::makeInstanceForString(at, true); }
    PanelSide* leftSide() const { return static_cast<PanelSide*>(controller->leftController()); }
    PanelSide* rightSide() const { return static_cast<PanelSide*>(controller->rightController()); }
    MivFilesViewController* left() const { return leftSide()->activePanel(); }
    MivFilesViewController* right() const { return rightSide()->activePanel(); }

    // Lists the folder in the panel and waits until its rows are in.
    bool show(MivFilesViewController* panel, const QString& name)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        panel->populateTableData(item(path(name)), true, {}, false,
                                 [done](const auto&, bool, const plat::Error&) { done->store(true); });
        if (!waitUntil([&] { return done->load(); }))
            return false;
        return turnLoop() && panel->context() && panel->context()->pathKey() == path(name);
    }
    static bool turnLoop()
    {
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        return waitUntil([&] { return turned; });
    }
    static MivFileDataPtr row(MivFilesViewController* panel, const QString& name)
    {
        if (name == QLatin1String("..")) {
            // The ".." row sorts first.
            const MivFileDataPtr first = panel->arrayController()->dataObjectAtIndex(0);
            return first && first->isUpFolderData() ? first : nullptr;
        }
        for (const MivFileDataPtr& file : panel->files()) {
            if (file->name() == name)
                return file;
        }
        return nullptr;
    }
    // Puts the cursor on the row, as the table does, and tells the holder.
    MivFileDataPtr cursor(MivFilesViewController* panel, const QString& name)
    {
        const MivFileDataPtr file = row(panel, name);
        panel->gotoRow(file);
        MivActionStatusHolder::sharedInstance().onFileSelectionChanged(file);
        return file;
    }

    std::shared_ptr<MivWinController> controller;
    std::vector<MivOperationsController::Execution> executions;
    std::vector<plat::Error> presented;

private:
    QTemporaryDir m_dir;
};

} // namespace mivtest
