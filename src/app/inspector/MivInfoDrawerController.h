#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/TimerSource.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class IMivFileDataUpdateDelegate;
class MivInspectorSection;
class QDockWidget;
class QImage;
class QLabel;
class QMainWindow;
class QProgressBar;
class QTableWidget;
namespace plat {
class ConcurrentQueue;
}

// The info drawer: a dock beside the main window that describes the item
// highlighted in the active panel. The general section (icon, name, kind,
// size, dates, permissions, place, owner, group) is filled at once; the
// slow sections (the folder size, the preview, the metadata rows and the
// comment) load only for a highlight that stays kSlowDelay, only while
// expanded, and off the GUI thread. A result that arrives after the
// highlight moved on is dropped. Closed, the drawer ignores the selection.
//
// Whether it is open and which sections are expanded are kept in the
// settings context's store. A child of the window controller; GUI thread.
class MivInfoDrawerController : public QObject
{
    Q_OBJECT

public:
    using SelectedItem = std::function<MivFileDataPtr()>;

    static constexpr std::chrono::milliseconds kSlowDelay{750};
    static constexpr QSize kPreviewSize{220, 180};
    // The largest item of another place (a server, an archive) that is
    // copied here to be previewed: one byte under 5 MiB.
    static constexpr qint64 kPreviewCopyLimit = 5242879;
    // Settings keys.
    static const QString kDrawerStateKey; // 2 open, 1 closed
    static const char* const kSectionKeys[4];

    // selectedItem answers the active panel's highlighted item.
    MivInfoDrawerController(QObject* parent, QMainWindow* window, SelectedItem selectedItem = {});
    ~MivInfoDrawerController() override;

    void setSelectedItemProvider(SelectedItem selectedItem) { m_selectedItem = std::move(selectedItem); }

    QDockWidget* drawer() const { return m_dock; }
    bool infoShowed() const { return m_infoShowed; }
    // Opens or closes the drawer; opening shows the highlighted item.
    void showHideInfo();
    void setInfoShowed(bool shown);

    // The highlight changed: the general fields now, the slow sections later.
    void updateFileInfo(const MivFileDataPtr& item);
    // The slow sections of the item (all of them for no section) when it is
    // still the highlighted one.
    void updateData(const MivFileDataPtr& item, MivInspectorSection* section);

    // The sections: general, preview, metadata, comment.
    MivInspectorSection* generalView() const { return m_general; }
    MivInspectorSection* previewView() const { return m_preview; }
    MivInspectorSection* metadataView() const { return m_metadata; }
    MivInspectorSection* commentsView() const { return m_comments; }
    QLabel* field(const QString& name) const;
    QLabel* quickLookImage() const { return m_previewImage; }
    QTableWidget* metadataTable() const { return m_metadataTable; }
    QLabel* commentsTextField() const { return m_commentsText; }

    // What has loaded so far, for tests and the benchmark: slow loads
    // started (one per item that stayed), and results applied.
    int slowLoads() const { return m_slowLoads; }
    int previewsShown() const { return m_previewsShown; }
    int metadataLoads() const { return m_metadataLoads; }
    // The item whose slow sections loaded last.
    MivFileDataPtr lastLoaded() const { return m_lastLoaded; }
    // The local copy the shown preview was made from (an item of another
    // place); empty when there is none. It goes when the drawer moves on.
    QString previewCopy() const { return m_previewCopy; }

    // Attribute names the metadata section leaves out (a substring test).
    static bool isExcludedAttribute(const QString& attribute);
    // "%1 B (%2 on disc)": the size grouped in threes by no-break spaces.
    static QString sizeLine(qint64 size, qint64 physicalSize);

Q_SIGNALS:
    // Tells the toolbar control and the menu.
    void shownChanged(bool shown);

private:
    void build();
    void restoreSections();
    void sectionToggled(MivInspectorSection* section, bool expanded);
    void updateDataInternal(const MivFileDataPtr& item, MivInspectorSection* section);
    void updateSizeInfo(const MivFileDataPtr& item);
    void didUpdateSizeData(const MivFileDataPtr& item);
    bool isCurrent(const MivFileDataPtr& item) const;
    void loadPreview(const MivFileDataPtr& item);
    void showPreview(const MivFileDataPtr& item, const QImage& image);
    void releasePreviewCopy();
    void loadMetadata(const MivFileDataPtr& item);

    QPointer<QMainWindow> m_window;
    SelectedItem m_selectedItem;
    QDockWidget* m_dock = nullptr;
    MivInspectorSection* m_general = nullptr;
    MivInspectorSection* m_preview = nullptr;
    MivInspectorSection* m_metadata = nullptr;
    MivInspectorSection* m_comments = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_previewImage = nullptr;
    QProgressBar* m_previewSpinner = nullptr;
    int m_previewsLoading = 0;
    QTableWidget* m_metadataTable = nullptr;
    QLabel* m_commentsText = nullptr;
    bool m_infoShowed = false;
    plat::SingleShotTimer m_updateInfoViewTimer;
    std::shared_ptr<IMivFileDataUpdateDelegate> m_sizeDelegate;
    std::shared_ptr<plat::ConcurrentQueue> m_queue;
    // Moves on with every slow load; results of an older one are dropped.
    quint64 m_generation = 0;
    int m_slowLoads = 0;
    int m_previewsShown = 0;
    int m_metadataLoads = 0;
    MivFileDataPtr m_lastLoaded;
    // The loader of the preview copy being made, shared with the worker
    // that makes it, so a newer preview cancels it.
    struct PreviewLoader;
    std::shared_ptr<PreviewLoader> m_previewLoader;
    QString m_previewCopy;
};
