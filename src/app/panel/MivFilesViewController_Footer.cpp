#include "app/panel/MivFilesViewController.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Qos.h"

#include <QFrame>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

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
        if (!item || !item->folder() || item->isUpFolderData() || item->calculatingSize())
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

bool MivFilesViewController::calculatesSizesWhileListing(const MivFileDataPtr& folder)
{
    const auto settings = MivContext::context();
    return settings && settings->calculateAllSizes() && dynamic_cast<const MivLocalFileData*>(folder.get());
}

QList<MivFileDataPtr> MivFilesViewController::foldersWithoutSize(const MivFilesArrangement& arrangement)
{
    QList<MivFileDataPtr> folders;
    for (qsizetype position = 0; position < arrangement.contentCount(); ++position) {
        const MivFileDataPtr& item = arrangement.contentAt(position);
        // A folder listed again from the cache keeps the size it has. A link
        // to a folder is left to the command: a link to "/" in a folder would
        // make every listing of it walk the whole disk.
        if (item && item->folder() && !item->link() && !item->isUpFolderData() && item->size() < 0
            && !item->calculatingSize())
            folders.append(item);
    }
    return folders;
}

void MivFilesViewController::calculateListedFolderSizes(const QList<MivFileDataPtr>& folders)
{
    // One worker hands them out, as for the command: a thousand folders
    // posted one by one would keep this queue busy.
    plat::ConcurrentQueue::global(plat::Qos::Background)->async([folders, delegate = m_sizeDelegate] {
        for (const MivFileDataPtr& folder : folders)
            folder->updateSizeInBackground(delegate);
    });
}

void MivFilesViewController::didUpdateSizeData(const MivFileDataPtr& item)
{
    if (!item) {
        refreshSizeDisplay();
        return;
    }
    // A thousand folders report in one burst: the footer and the rows are
    // counted and drawn once after the results that are queued, not once
    // for each. The listed sizes are counted anew rather than added to: a
    // listing that counted the rows after a size was set, but before its
    // result came here, would have it counted twice. Marks are recounted in
    // the same step, so the marked and the listed sizes never disagree.
    m_sizeResultsPending.append(item);
    if (m_sizeResultsPending.size() > 1)
        return;
    MivExec::runAsyncOnMainThread([weak = weak_from_this()] {
        auto panel = weak.lock();
        if (!panel)
            return;
        for (const MivFileDataPtr& result : std::exchange(panel->m_sizeResultsPending, {})) {
            // A result for an item the listing in force replaced counts nothing.
            if (panel->m_selector.isSelected(result)
                && panel->m_arrayController->dataObjectForPathKey(result->pathKey()) == result)
                panel->recountMark(result);
        }
        panel->refreshTotals();
        panel->refreshSizeDisplay();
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
