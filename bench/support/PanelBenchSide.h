#pragma once

#include "FileData/MivFileData.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContextEntry.h"
#include "app/tabs/MivFilesTabViewController.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

namespace bench {

// A side of the main window with one panel that lists its folder itself,
// for benchmarks of the window's commands.
class PanelBenchSide : public MivFilesTabViewController
{
public:
    explicit PanelBenchSide(QWidget* parent)
        : MivFilesTabViewController(parent)
        , m_panel(MivFilesViewController::create())
        , m_state(std::make_shared<MivContextEntry>())
    {
        m_state->setLoaded(true);
        m_panel->setEntry(m_state);
    }
    MivFilesViewController* activePanel() const override { return m_panel.get(); }
    void didBuildControls() override {}
    void saveState() override {}
    void shutdown() override {}

private:
    std::shared_ptr<MivFilesViewController> m_panel;
    std::shared_ptr<MivContextEntry> m_state;
};

// Lists the folder in the panel, turning the GUI thread's loop until the
// listing completed (false when it did not within the limit).
inline bool listInPanel(MivFilesViewController* panel, const MivFileDataPtr& folder, int limitMs = 120000)
{
    bool done = false;
    panel->populateTableData(folder, true, {}, false, [&done](const auto&, bool, const plat::Error&) { done = true; });
    QElapsedTimer limit;
    limit.start();
    while (!done && limit.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done;
}

} // namespace bench
