#pragma once

#include "FileData/MivFileData.h"
#include "app/quickview/MivFilePreview.h"
#include "app/quickview/MivPreviewWindow.h"
#include "platform/TimerSource.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QSplitter;
class QWidget;

namespace plat {
class SerialQueue;
} // namespace plat

// The window's two previews. The quick view panel takes the place of the
// side that is not active in the panels' split view and follows the active
// panel's highlight once it has rested a moment; the preview window floats
// and shows the active panel's selected items. Both need local files: an
// item that is not local is copied first, off the GUI thread, one copy for
// previews at a time. A preview made for an item the highlight has since
// left is dropped. The ".." row is never previewed. GUI thread.
class MivQuickViewController : public QObject
{
    Q_OBJECT

public:
    struct Host
    {
        QSplitter* filesSplit = nullptr;
        // The side that is not active; null when there is none.
        std::function<QWidget*()> oppositeSideView;
        // The active panel's highlighted item and its selected items.
        std::function<MivFileDataPtr()> selectedFile;
        std::function<QList<MivFileDataPtr>()> selectedContext;
        // The active panel's list view, which the preview window's arrow keys move.
        std::function<QWidget*()> activeView;
        // The window the preview window floats over and that keeps the side
        // the quick view stands in for.
        QWidget* window = nullptr;
    };
    // A local item with the item's content (the item itself when it is
    // local); null when there is none. Runs on a worker.
    using LocalFileProvider = std::function<MivFileDataPtr(const MivFileDataPtr& item)>;
    // Tests put their own; none restores the file manager's.
    static void setLocalFileProvider(LocalFileProvider provider);

    static constexpr std::chrono::milliseconds kUpdateDelay{250};

    explicit MivQuickViewController(Host host, QObject* parent = nullptr);
    ~MivQuickViewController() override;

    // --- The quick view panel ---
    // Puts the panel in place of the side that is not active, or gives the
    // side it stands for its place back.
    void showQuickViewPanel();
    bool isQuickViewShown() const;
    // The panel when it stands in the split view for that side, else the side.
    QWidget* standInFor(QWidget* side) const;
    MivFilePreview* quickViewPanel() const { return m_panel; }
    // The item the panel shows or is about to show.
    MivFileDataPtr qvdata() const { return m_qvdata.lock(); }
    // The active panel's highlight moved: the panel follows after the delay,
    // and the preview window's list becomes that item.
    void updateQuickView(const MivFileDataPtr& item);
    // Previews the item in the panel now.
    void updateQuickViewPanel(const MivFileDataPtr& item);

    // --- The preview window ---
    // Opens the window on the selected items, or closes it.
    void quickPreview();
    // Closes the window when it is open; answers whether it was.
    bool closeQuickViewPanel();
    MivPreviewWindow* previewWindow() const { return m_window; }
    // The local items the window shows; none while it is closed.
    std::optional<QList<MivFileDataPtr>> previewArray() const { return m_previewArray; }
    int currentPreviewIndex() const { return m_previewIndex; }
    // Keys of the preview window for the panel: Up and Down (pressed or
    // released) go to the view, so the highlight moves and the preview
    // follows; answers whether the key was one of them.
    static bool handleQLPanelEvent(QWidget* view, QKeyEvent* event);

Q_SIGNALS:
    // The quick view panel shows the preview of the item (null: nothing).
    void quickViewUpdated(const MivFileDataPtr& item);
    // The preview window's list was rebuilt.
    void previewArrayReloaded();
    // The preview window shows the item.
    void previewShown(const MivFileDataPtr& item);

private:
    void restoreSide();
    void beginPreviewPanelControl();
    void endPreviewPanelControl();
    void rebuildPreviewArray(const QList<MivFileDataPtr>& items);
    void reloadPreview();
    void stepPreview(int step);
    // Runs on the previews' queue; the result reaches the GUI thread however
    // the work ends.
    void runPreviewWork(std::function<void()> work, std::function<void()> done);

    Host m_host;
    std::shared_ptr<plat::SerialQueue> m_queue;
    plat::SingleShotTimer m_updateTimer;
    QPointer<MivFilePreview> m_panel;
    QPointer<QWidget> m_parking;
    QPointer<QWidget> m_replacedSide;
    MivFileDataWeakPtr m_qvdata;
    // Raised by every new quick view request: older results are dropped.
    std::shared_ptr<std::atomic<quint64>> m_panelGeneration = std::make_shared<std::atomic<quint64>>(0);
    QPointer<MivPreviewWindow> m_window;
    std::optional<QList<MivFileDataPtr>> m_previewArray;
    int m_previewIndex = 0;
    std::shared_ptr<std::atomic<quint64>> m_windowGeneration = std::make_shared<std::atomic<quint64>>(0);
};
