#include "app/panel/MivFilesViewController.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivUpFolderData.h"
#include "app/dragdrop/IMivDirectSaveSource.h"
#include "app/dragdrop/IMivItemDragView.h"
#include "app/dragdrop/MivArchiveExtractDrop.h"
#include "app/dragdrop/MivDirectSaveDrop.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivLocalCopies.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/views/MivClipboard.h"
#include "app/views/MivIconRenderer.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/NotificationBus.h"
#include "platform/OperationQueue.h"
#include "platform/Path.h"
#include "platform/RemoveTree.h"

#include <QClipboard>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include <algorithm>

// The panel as the drag source and drop target of its views (the list and
// the thumbnails), and as the owner of what it copies to the clipboard. The panel never copies files
// itself: an accepted drop or a paste becomes one
// "FilesTableDropCompleteNotification", which the main window turns into an
// operation.

namespace {

// The drag this process started from a panel, while it is in flight. A drop
// learns its source from it: Qt names the source of real drags only, and the
// data object identifies the drag either way. GUI thread.
struct DragSession
{
    QPointer<QMimeData> data;
    std::weak_ptr<MivFilesViewController> panel;
    // Compared, never used: the view the drag began in.
    const IMivItemDragView* view = nullptr;
    QList<MivFileDataPtr> items;
};

DragSession& dragSession()
{
    static DragSession session;
    return session;
}

const DragSession* sessionFor(const QMimeData* data)
{
    const DragSession& session = dragSession();
    if (!data || session.data != data || session.panel.expired())
        return nullptr;
    return &session;
}

bool sameItem(const MivFileDataPtr& a, const MivFileDataPtr& b) { return a && b && (a == b || a->isEqual(b.get())); }

bool containsItem(const QList<MivFileDataPtr>& items, const MivFileDataPtr& item)
{
    return std::any_of(items.cbegin(), items.cend(), [&](const MivFileDataPtr& each) { return sameItem(each, item); });
}

// The folder is one of the items or lies inside one of them: a drop there
// would copy a folder into itself.
bool insideAnyItem(const MivFileDataPtr& folder, const QList<MivFileDataPtr>& items)
{
    if (!folder)
        return false;
    const QString key = folder->pathKey();
    for (const MivFileDataPtr& item : items) {
        if (sameItem(folder, item))
            return true;
        const QString itemKey = item ? item->pathKey() : QString();
        if (!itemKey.isEmpty() && key.startsWith(itemKey) && key.size() > itemKey.size()
            && (itemKey.endsWith(QLatin1Char('/')) || key.at(itemKey.size()) == QLatin1Char('/')))
            return true;
    }
    return false;
}

constexpr QSize kDraggingIconSize(64, 64);

// Files another program offers to make when they are dropped.
enum class Promise { None, DirectSave, ArchiveExtract };

Promise promiseOf(const QMimeData* data)
{
    if (MivDirectSaveDrop::offers(data))
        return Promise::DirectSave;
    if (MivArchiveExtractDrop::offers(data))
        return Promise::ArchiveExtract;
    return Promise::None;
}

// The archive manager writes into a local folder only, itself.
bool takesExtraction(const MivFileDataPtr& folder) { return folder && folder->isLocalFile() && folder->folder(); }

} // namespace

// --- Writing ---

void MivFilesViewController::processCopy()
{
    // Cut comes here too: it copies and removes nothing.
    MivClipboard::writeItems(selectedContext(), MivClipboard::Purpose::Copy);
}

void MivFilesViewController::processPaste()
{
    // A clipboard that offers no items at all is left as it is (text the
    // user copied elsewhere survives a stray paste). Otherwise it is emptied
    // now, whatever the items turn out to be, so a pasted set is pasted once.
    const MivClipboard::ItemData data = MivClipboard::itemDataOf(QGuiApplication::clipboard()->mimeData());
    if (!data.offersItems())
        return;
    MivClipboard::clearClipboard();
    // Making the items refreshes each of them: a worker does that, and the
    // GUI thread posts the notice when they are there.
    MivExec::addOperationWithBlock(
        [weak = weak_from_this(), data] {
            const QList<MivFileDataPtr> items = MivClipboard::resolveFileData(data);
            MivExec::runOnMainThreadAsync([weak, items] {
                if (const auto panel = weak.lock(); panel && !panel->closed())
                    panel->performDropOperation(kDragOperationCopy, items, nullptr, nullptr);
            });
        },
        MivExec::sharedOperationQueue());
}

// --- Dragging out ---

QMimeData* MivFilesViewController::writeSelectionForDrag(IMivItemDragView* view)
{
    // A drag always carries the panel's selection, whatever row it began on.
    const QList<MivFileDataPtr> items = selectedContext();
    QMimeData* data = MivClipboard::mimeDataForDrag(items);
    if (!data)
        return nullptr;
    dragSession() = DragSession{data, weak_from_this(), view, items};
    setDraggingImageForView(view, items);
    return data;
}

void MivFilesViewController::draggingEnded(IMivItemDragView* view, Qt::DropAction)
{
    // Dropping on a trash is the trash's own move here: no delete
    // operation comes back to the panel.
    DragSession& session = dragSession();
    if (session.panel.lock().get() == this || session.panel.expired())
        session = DragSession();
    if (view)
        view->setDraggingIcon(QPixmap());
}

void MivFilesViewController::setDraggingImageForView(IMivItemDragView* view, const QList<MivFileDataPtr>& items) const
{
    if (!view || items.isEmpty())
        return;
    MivIconDescriptorPtr icon = items.last() ? items.last()->icon() : nullptr;
    // An icon with a badge of its own is dragged as its plain icon.
    if (icon && icon->overlayBase())
        icon = icon->overlayBase();
    QImage image = MivIconRenderer::imageFor(icon, kDraggingIconSize);
    if (image.isNull()) {
        image = QImage(kDraggingIconSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (items.size() > 1)
        drawDraggingBadge(int(items.size()), image);
    view->setDraggingIcon(QPixmap::fromImage(image));
}

void MivFilesViewController::drawDraggingBadge(int count, QImage& image)
{
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QString text = QString::number(count);
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    const qreal w = metrics.horizontalAdvance(text);
    const qreal h = metrics.height();
    // The diameter: the text's larger side, whole points, and some air.
    const int e = std::max(int(w), int(h)) + 3;
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const qreal width = image.width() / ratio;
    const qreal height = image.height() / ratio;
    const int x0 = int(width - 2);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Measured from the bottom edge up, as the badge sits in the lower right.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1.0, 0.1, 0.1, 0.7));
    painter.drawEllipse(QRectF(x0 - e, height - e, e, e));
    const qreal textLeft = x0 - int(e / 2) - w / 2;
    const qreal textBottom = int(e / 2) - h / 2 + 1;
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(textLeft, height - textBottom - h, w, h), Qt::AlignLeft | Qt::AlignTop, text);
}

// --- Dropping in ---

MivFileDataPtr MivFilesViewController::draggingContextForOperation(DropPosition position, int row) const
{
    if (position != DropPosition::On)
        return nullptr;
    const MivFileDataPtr item = m_arrayController->dataObjectAtIndex(row);
    if (!item)
        return nullptr;
    if (item->isUpFolderData()) {
        const auto* up = dynamic_cast<const MivUpFolderData*>(item.get());
        return up ? up->wrapped() : nullptr;
    }
    return item->folder() ? item : nullptr;
}

quint64 MivFilesViewController::operationForDrop(IMivItemDragView* view, const Drop& drop, bool entered)
{
    // Alt is the move key; Shift too, since window managers take Alt-drags
    // (Alt+button moves windows) before the program sees them.
    const bool moveKeys = drop.modifiers.testAnyFlags(Qt::AltModifier | Qt::ShiftModifier);
    const bool moveOffered = drop.possibleActions.testFlag(Qt::MoveAction);
    const DragSession* session = sessionFor(drop.data);

    // Inside one view: only into one of its folder rows.
    if (session && session->view == view) {
        if (drop.position != DropPosition::On)
            return kDragOperationNone;
        const MivFileDataPtr row = m_arrayController->dataObjectAtIndex(drop.row);
        if (!row || !row->folder())
            return kDragOperationNone;
        if (insideAnyItem(row, session->items)
            || insideAnyItem(draggingContextForOperation(drop.position, drop.row), session->items))
            return kDragOperationNone;
        return moveKeys && moveOffered ? kDragOperationMove : kDragOperationCopy;
    }

    // Files another program makes on request: copied in, wherever they are
    // dropped (into the panel's folder unless on a folder).
    if (!session) {
        switch (promiseOf(drop.data)) {
        case Promise::DirectSave:
            return kDragOperationCopy;
        case Promise::ArchiveExtract:
            return takesExtraction(promiseFolder(drop)) ? kDragOperationCopy : kDragOperationNone;
        case Promise::None:
            break;
        }
    }

    // From another view or another program: resolved once while the drag
    // is over this view.
    if (!session && (entered || drop.data != m_dropData)) {
        m_dropData = drop.data;
        m_dropItems = MivClipboard::resolveFileDataFromMimeData(drop.data);
    }
    const QList<MivFileDataPtr>& items = session ? session->items : m_dropItems;
    MivFileDataPtr folder = draggingContextForOperation(drop.position, drop.row);
    if (!folder) {
        if (drop.position == DropPosition::On)
            return kDragOperationNone;
        folder = context();
    }
    quint64 operation = kDragOperationNone;
    if (moveKeys && moveOffered && MivFileManager::checkMove(items, folder))
        operation = kDragOperationMove;
    else if (MivFileManager::checkCopy(items, folder))
        operation = kDragOperationCopy;
    // A folder never goes into the panel that shows its contents, nor into
    // itself or a folder inside it.
    if (!items.isEmpty() && (containsItem(items, context()) || insideAnyItem(folder, items)))
        operation = kDragOperationNone;
    return operation;
}

quint64 MivFilesViewController::validateDrop(IMivItemDragView* view, const Drop& drop, bool entered)
{
    return operationForDrop(view, drop, entered);
}

quint64 MivFilesViewController::acceptDrop(IMivItemDragView* view, const Drop& drop)
{
    // Again, from the keys held as the button is released.
    const quint64 operation = operationForDrop(view, drop, false);
    if (operation == kDragOperationNone)
        return kDragOperationNone;
    const MivFileDataPtr folder = draggingContextForOperation(drop.position, drop.row);
    if (const DragSession* session = sessionFor(drop.data)) {
        const auto source = session->panel.lock();
        performDropOperation(operation, session->items, folder, source.get());
        return operation;
    }
    switch (promiseOf(drop.data)) {
    case Promise::DirectSave:
        return receiveDirectSave(drop, folder) ? operation : kDragOperationNone;
    case Promise::ArchiveExtract:
        return MivArchiveExtractDrop::extractTo(drop.data, promiseFolder(drop)->realPath()) ? operation
                                                                                            : kDragOperationNone;
    case Promise::None:
        break;
    }
    if (!MivClipboard::offersItems(drop.data))
        return kDragOperationNone;
    performDropOperation(operation, m_dropItems, folder, nullptr);
    return operation;
}

MivFileDataPtr MivFilesViewController::promiseFolder(const Drop& drop) const
{
    const MivFileDataPtr folder = draggingContextForOperation(drop.position, drop.row);
    return folder ? folder : context();
}

bool MivFilesViewController::receiveDirectSave(const Drop& drop, const MivFileDataPtr& folder)
{
    const std::unique_ptr<IMivDirectSaveSource> source = MivDirectSaveDrop::sourceFor(drop.data);
    if (!source)
        return false;
    // The other program saves into a folder of our own; the file then comes
    // in as any dropped file, so the target may be any folder that takes
    // copies and a name taken there is asked about as in every copy.
    const QString saved = MivFileUtils::createLocalTempDir();
    if (saved.isNull())
        return false;
    const QString path = MivDirectSaveDrop::receive(drop.data, saved, *source);
    const MivFileDataPtr item = path.isEmpty() ? nullptr : MivFileDataManager::makeFreshInstanceForString(path, true);
    if (!item) {
        // Whatever the program left there is no file of the user's.
        plat::removeTree(plat::Path::toNative(saved), plat::RemoveTreeMode::MakeWritable);
        return false;
    }
    // The copy reads it after the drop; it goes at quit.
    MivLocalCopies::add(saved, path);
    performDropOperation(kDragOperationCopy, {item}, folder, nullptr);
    return true;
}

void MivFilesViewController::dropExited(IMivItemDragView*)
{
    m_dropData = nullptr;
    m_dropItems.clear();
}

void MivFilesViewController::performDropOperation(quint64 operation, const QList<MivFileDataPtr>& items,
                                                  const MivFileDataPtr& folder, MivFilesViewController* source)
{
    QVariantMap info{{QStringLiteral("source"), QVariant::fromValue(items)},
                     {QStringLiteral("operation"), QVariant::fromValue<quint64>(operation)}};
    if (source)
        info.insert(QStringLiteral("draggingSource"), QVariant::fromValue<QObject*>(source));
    if (folder)
        info.insert(QStringLiteral("dest"), QVariant::fromValue(folder));
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableDropCompleteNotification),
                                             dynamic_cast<const void*>(this), info);
}
