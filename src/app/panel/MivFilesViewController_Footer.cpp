#include "app/panel/MivFilesViewController.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "app/settings/MivContextEntry.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Qos.h"

#include <QFrame>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The panel's view with its footer, the line about the focused item, the
// folder sizes that marking and the size commands start, and the requests
// to open a place that other parts of the window post to a panel.

QWidget* MivFilesViewController::panelView()
{
    if (m_panelView)
        return m_panelView;
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("panelView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makePathRow(view), 0);
    layout->addWidget(filesTable(), 1);

    auto* footer = new QFrame(view);
    footer->setObjectName(QStringLiteral("totalView"));
    footer->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(6, 2, 6, 2);
    auto* extraInfo = new QLabel(footer);
    extraInfo->setObjectName(QStringLiteral("extraInfo"));
    // A long name must not widen the panel: the text is cut instead.
    extraInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* totalInfoB = new QLabel(footer);
    totalInfoB->setObjectName(QStringLiteral("totalInfoB"));
    totalInfoB->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(extraInfo, 1);
    row->addWidget(totalInfoB, 0);
    layout->addWidget(footer, 0);

    m_extraInfo = extraInfo;
    m_totalInfoB = totalInfoB;
    totalInfoB->setText(totalText());
    connect(this, &MivFilesViewController::totalTextChanged, totalInfoB, &QLabel::setText);
    m_panelView = view;
    view->setFocusProxy(filesTable());
    updateShortFileInfo();
    return view;
}

void MivFilesViewController::updateShortFileInfo()
{
    if (!m_extraInfo)
        return;
    const MivFileDataPtr focused = m_arrayController->selectedObject();
    m_extraInfo->setText(MivSelector::isSelectable(focused) ? focused->shortInfo() : QString());
}

void MivFilesViewController::requestFocus()
{
    const auto sideState = entry();
    QWidget* view = m_viewType == kViewTypeThumbnails ? static_cast<QWidget*>(m_imageBrowser) : m_filesTable;
    if (!sideState || !sideState->loaded() || !view || view->isHidden())
        return;
    view->setFocus(Qt::OtherFocusReason);
}

void MivFilesViewController::redisplay()
{
    if (m_filesTable) {
        m_filesTable->viewport()->update();
        if (QWidget* header = m_filesTable->horizontalHeader())
            header->update();
    }
    if (m_imageBrowser)
        m_imageBrowser->viewport()->update();
}

void MivFilesViewController::openFileForContextReceived(const QVariantMap& userInfo)
{
    const MivFileDataPtr item = userInfo.value(QStringLiteral("ctx")).value<MivFileDataPtr>();
    if (!item)
        return;
    const QVariant inside = userInfo.value(QStringLiteral("inside"));
    openFile(item, inside.isValid() ? inside.toBool() : true);
    MivExec::runOnMainThreadAsync([weak = weak_from_this()] {
        if (auto panel = weak.lock())
            panel->requestFocus();
    });
}

// --- Folder sizes ---

bool MivFilesViewController::selectDataObject(const MivFileDataPtr& item)
{
    if (!updateSelection(item))
        return false;
    item->updateSize(m_sizeDelegate);
    return true;
}

void MivFilesViewController::calculateFolderSize()
{
    processCalculateSizesForArray(selectedContext());
}

void MivFilesViewController::calculateAllFoldersSizes()
{
    QList<MivFileDataPtr> folders;
    for (const MivFileDataPtr& item : files()) {
        if (item->folder())
            folders.append(item);
    }
    processCalculateSizesForArray(folders);
}

void MivFilesViewController::processCalculateSizesForArray(const QList<MivFileDataPtr>& items)
{
    QList<MivFileDataPtr> folders;
    for (const MivFileDataPtr& item : items) {
        // A calculation under way reports once; starting another would count it twice.
        if (!item || !item->folder() || item->isUpFolderData() || item->calulatingSize())
            continue;
        // A known size leaves the sums before it is calculated again. Only
        // these folders' sizes go: clearing every folder's sum lost the
        // sizes of the folders not asked for.
        if (item->size() >= 0)
            m_total.withdrawSize(item->size(), true, false);
        item->setSize(MivFileData::kSizeNewItem);
        recountMark(item);
        item->updateFolderSizeState();
        folders.append(item);
    }
    // Handing a thousand calculations to the pool one by one kept the GUI
    // thread for tens of milliseconds: a worker hands them out.
    if (!folders.isEmpty()) {
        plat::ConcurrentQueue::global(plat::Qos::Background)->async([folders, delegate = m_sizeDelegate] {
            for (const MivFileDataPtr& folder : folders)
                folder->updateSizeInBackground(delegate);
        });
    }
    updateTotalDataView();
    redisplay();
}

void MivFilesViewController::didUpdateSizeData(const MivFileDataPtr& item)
{
    if (!item) {
        refreshSizeDisplay();
        return;
    }
    // The listing in force counted its own items; a result for an item it
    // replaced would count a row that is not shown.
    if (m_arrayController->dataObjectForPathKey(item->pathKey()) == item)
        updateTotalSizeForFile(item, m_selector.isSelected(item));
    // A thousand folders report in one burst: the footer and the rows are
    // drawn once after the results that are queued, not once for each.
    if (m_sizeDisplayPending)
        return;
    m_sizeDisplayPending = true;
    MivExec::runAsyncOnMainThread([weak = weak_from_this()] {
        if (auto panel = weak.lock()) {
            panel->m_sizeDisplayPending = false;
            panel->refreshSizeDisplay();
        }
    });
}

void MivFilesViewController::refreshSizeDisplay()
{
    updateShortFileInfo();
    updateTotalDataView();
    redisplay();
}

QLabel* MivFilesViewController::totalInfoB() const
{
    return m_totalInfoB;
}

QLabel* MivFilesViewController::extraInfo() const
{
    return m_extraInfo;
}
