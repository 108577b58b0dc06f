/*
 * Lists the removable volumes in a table and unmounts the ones selected when the sheet ends with
 * OK. Building the controls starts a background read of volumes and icons, which comes back to the
 * GUI thread in setVolumes(). From then on a table row and an index into m_volumes mean the same
 * volume, and processResult() relies on that to turn the selection into volumes. unmount() reduces
 * them to URLs and hands these to the shared operation queue, where each answer starts the next
 * unmount.
 */
#include "app/filetools/MivUnmountSelectWindowController.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileUtils.h"
#include "app/views/MivIconRenderer.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

constexpr int kIconHeight = 16;

// Gives an invalid QUrl for a volume that has no URL interface, so callers test isValid() before
// they use the result.
QUrl volumeURL(const MivFileDataPtr& volume)
{
    const auto* addressed = dynamic_cast<const IMivUrlFile*>(volume.get());
    return addressed ? addressed->fileURL() : QUrl();
}

// Background thread: unmounts the volume at index, then the ones after it.
void unmountInTurn(const QList<QUrl>& urls, qsizetype index)
{
    // Ends the chain. With two URLs the calls run with index 0, 1 and 2, and the last one stops
    // here; an empty list stops at once.
    if (index >= urls.size())
        return;
    // The list and the index are captured by value because the answer may come after this call has
    // returned. The next step is taken whether or not this one succeeded.
    MivFileUtils::unmountMediaAt(urls.at(index), [urls, index](bool success, const plat::Error& error) {
        if (!success)
            MivErrorPresenter::presentAsyncError(error, false);
        unmountInTurn(urls, index + 1);
    });
}

} // namespace

MivUnmountSelectWindowController::MivUnmountSelectWindowController(QObject* parent)
    : MivModalWindowController(parent)
{
}

MivUnmountSelectWindowController::~MivUnmountSelectWindowController() = default;

QList<MivFileDataPtr> MivUnmountSelectWindowController::removableVolumes()
{
    QList<MivFileDataPtr> kept;
    for (const MivFileDataPtr& volume : MivFileUtils::driveVolumes()) {
        const QUrl url = volumeURL(volume);
        if (url.isValid() && MivFileUtils::isVolumeRemovable(url))
            kept << volume;
    }
    // Names that differ in case alone, such as "Backup" and "backup", compare equal here; the
    // stable sort leaves those in the order the system listed them.
    std::stable_sort(kept.begin(), kept.end(), [](const MivFileDataPtr& a, const MivFileDataPtr& b) {
        return QString::compare(a->name(), b->name(), Qt::CaseInsensitive) < 0;
    });
    return kept;
}

QTableView* MivUnmountSelectWindowController::volumesTable()
{
    // Called for its effect: the table is created in loadWindow(), so the window has to be there
    // before the pointer is read.
    window();
    return m_volumesTable;
}

void MivUnmountSelectWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Unmount"));
    window->resize(440, 300);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("Select the volumes to unmount:"), window));

    m_model = new QStandardItemModel(0, 2, this);
    m_model->setHorizontalHeaderLabels({tr("Name"), tr("Path")});
    m_volumesTable = new QTableView(window);
    m_volumesTable->setObjectName(QStringLiteral("volumesTable"));
    m_volumesTable->setModel(m_model);
    m_volumesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_volumesTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_volumesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_volumesTable->setShowGrid(false);
    m_volumesTable->verticalHeader()->setVisible(false);
    m_volumesTable->setIconSize(QSize(kIconHeight, kIconHeight));
    m_volumesTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_volumesTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_volumesTable->setColumnWidth(0, 180);
    layout->addWidget(m_volumesTable);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &MivUnmountSelectWindowController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivUnmountSelectWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivUnmountSelectWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    // The volume list may have to be read from the system first.
    QPointer<MivUnmountSelectWindowController> self(this);
    MivExec::runAsync(
        [self] {
            // Both lists are filled in step, so icons[i] belongs to volumes[i]. Resolving the
            // icons here keeps that work off the GUI thread too.
            QList<MivFileDataPtr> volumes;
            QList<MivIconDescriptorPtr> icons;
            try {
                volumes = removableVolumes();
                for (const MivFileDataPtr& volume : volumes)
                    icons << volume->resolveIcon();
            } catch (const std::exception& e) {
                MIV_LOG_ERROR(QStringLiteral("The volume list could not be read: %1").arg(QString::fromUtf8(e.what())));
                // A throw can leave the icons shorter than the volumes. Both are emptied, and the
                // sheet still gets its setVolumes() call, so listLoaded() is emitted after a
                // failed read as well.
                volumes.clear();
                icons.clear();
            }
            // The sheet may have been closed during the read; self is tested on the main thread,
            // where the controller lives.
            MivExec::runAsyncOnMainThread([self, volumes, icons] {
                if (self)
                    self->setVolumes(volumes, icons);
            });
        },
        plat::ConcurrentQueue::global(plat::Qos::UserInitiated));
}

void MivUnmountSelectWindowController::setVolumes(const QList<MivFileDataPtr>& volumes,
                                                  const QList<MivIconDescriptorPtr>& icons)
{
    m_volumes = volumes;
    m_model->removeRows(0, m_model->rowCount());
    const qreal ratio = m_volumesTable->devicePixelRatioF();
    for (qsizetype i = 0; i < m_volumes.size(); ++i) {
        const MivFileDataPtr& volume = m_volumes.at(i);
        auto* name = new QStandardItem(volume->name());
        name->setIcon(QIcon(MivIconRenderer::pixmapFor(icons.value(i), QSize(kIconHeight, kIconHeight), ratio)));
        auto* place = new QStandardItem(volumeURL(volume).toString(QUrl::RemovePassword | QUrl::PreferLocalFile));
        m_model->appendRow({name, place});
    }
    // Straight through the selection model: the view's own row selection
    // reads the keyboard modifiers held at that moment, and with Shift down
    // it extended from an anchor the new list lacks and selected nothing.
    if (!m_volumes.isEmpty())
        m_volumesTable->selectionModel()->setCurrentIndex(
            m_model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Set before the signal, so a slot that asks isListLoaded() already gets true.
    m_listLoaded = true;
    Q_EMIT listLoaded();
}

void MivUnmountSelectWindowController::processResult(int response)
{
    if (response != kResponseStop || !m_volumesTable)
        return;
    QList<int> rows;
    for (const QModelIndex& index : m_volumesTable->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model gives the rows in no promised order. Sorted, rows 4 and 1 become 1 and
    // 4, and the volumes are unmounted in the order they are listed.
    std::sort(rows.begin(), rows.end());
    QList<MivFileDataPtr> chosen;
    for (const int row : rows) {
        if (row >= 0 && row < m_volumes.size())
            chosen << m_volumes.at(row);
    }
    // chosen holds its own pointers by now, so the list and its rows can go. Clearing them earlier
    // would lose both the selection and the volumes it points to.
    m_volumes.clear();
    m_model->removeRows(0, m_model->rowCount());
    unmount(chosen);
}

void MivUnmountSelectWindowController::unmount(const QList<MivFileDataPtr>& volumes)
{
    // The URLs are worked out before anything is queued, so the block captures neither the volumes
    // nor a controller, and the sheet may be destroyed while the unmounting goes on.
    QList<QUrl> urls;
    for (const MivFileDataPtr& volume : volumes) {
        if (const QUrl url = volumeURL(volume); url.isValid())
            urls << url;
    }
    if (urls.isEmpty())
        return;
    // Unmounting waits on the device: never on the GUI thread. One after
    // the other: the next starts once the last one answered.
    MivExec::addOperationWithBlock([urls] { unmountInTurn(urls, 0); }, MivExec::sharedOperationQueue());
}
