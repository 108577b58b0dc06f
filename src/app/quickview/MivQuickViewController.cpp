/*
 * Runs the quick view panel, which takes the place of the opposite side in the split view, and the
 * separate preview window. Both follow one path: a request on the GUI thread advances or reads a
 * generation counter, work on a serial queue fetches a local file and makes the content, and a
 * completion on the main thread shows it if the counter still matches. Panel and window have
 * separate counters, so neither outdates the other's work. The window's item list exists only
 * between beginPreviewPanelControl and endPreviewPanelControl, and its absence means that nothing
 * is to be previewed there.
 */
#include "app/quickview/MivQuickViewController.h"

#include "FileData/MivExec.h"
#include "app/operations/MivFileManager.h"
#include "app/quickview/MivFilePreview.h"
#include "app/quickview/MivPreviewWindow.h"
#include "app/views/MivWindowPlacement.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSplitter>

namespace {

// The provider is set by one thread and read by the queue's worker, hence the lock.
struct ProviderSlot
{
    plat::Mutex lock;
    MivQuickViewController::LocalFileProvider provider MIV_GUARDED_BY(lock);
};

ProviderSlot& providerSlot()
{
    // Deliberately not deleted, so a worker still running at program exit does not meet a
    // destroyed lock.
    static auto* slot = new ProviderSlot();
    return *slot;
}

MivFileDataPtr localFileFor(const MivFileDataPtr& item)
{
    // The row for the parent folder has no preview; a null answer leads to an empty page.
    if (!item || item->isUpFolderData())
        return nullptr;
    MivQuickViewController::LocalFileProvider provider;
    {
        ProviderSlot& slot = providerSlot();
        plat::MutexLock guard(slot.lock);
        // Copied under the lock and called after its release: fetching a file may take long, and a
        // provider that sets another one would otherwise deadlock.
        provider = slot.provider;
    }
    if (provider)
        return provider(item);
    return MivFileManager::safeLocalFileFor(item, false);
}

} // namespace

void MivQuickViewController::setLocalFileProvider(LocalFileProvider provider)
{
    ProviderSlot& slot = providerSlot();
    plat::MutexLock guard(slot.lock);
    slot.provider = std::move(provider);
}

MivQuickViewController::MivQuickViewController(Host host, QObject* parent)
    : QObject(parent), m_host(std::move(host)),
      m_queue(MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo.quick-view"))
{
}

MivQuickViewController::~MivQuickViewController()
{
    // Results still on their way find no controller.
    m_panelGeneration->fetch_add(1);
    // Both counters move on, so queued work of either kind gives up at its next check.
    m_windowGeneration->fetch_add(1);
    // The split view gets its side back when it outlives the controller.
    if (isQuickViewShown())
        restoreSide();
    delete m_panel.data();
    delete m_parking.data();
    delete m_window.data();
}

// --- The quick view panel ---

bool MivQuickViewController::isQuickViewShown() const
{
    // The panel object outlives its time on screen, so its existence proves nothing; it has to be
    // in the split view and have a side to give back.
    return m_panel && m_replacedSide && m_host.filesSplit && m_host.filesSplit->indexOf(m_panel) >= 0;
}

QWidget* MivQuickViewController::standInFor(QWidget* side) const
{
    // Lets callers go on naming the side while the panel holds its place; any other widget is
    // returned as it is.
    return isQuickViewShown() && side == m_replacedSide ? m_panel.data() : side;
}

void MivQuickViewController::showQuickViewPanel()
{
    QSplitter* split = m_host.filesSplit;
    if (!split)
        return;
    // A second call undoes the first, so one command switches the panel on and off.
    if (isQuickViewShown()) {
        restoreSide();
        return;
    }
    QWidget* opposite = m_host.oppositeSideView ? m_host.oppositeSideView() : nullptr;
    const int index = opposite ? split->indexOf(opposite) : -1;
    if (index < 0)
        return;
    if (!m_parking) {
        // Keeps whichever of panel and side is out of the split view, hidden,
        // inside the window, so it goes with the window.
        m_parking = new QWidget(m_host.window ? m_host.window : split->window());
        m_parking->setObjectName(QStringLiteral("quickViewParking"));
        m_parking->hide();
    }
    if (!m_panel)
        m_panel = new MivFilePreview(m_parking);
    // The panel takes the side's frame and whether it is shown (a collapsed
    // side is a hidden one).
    const bool sideHidden = opposite->isHidden();
    QWidget* replaced = split->replaceWidget(index, m_panel);
    // Null means that the splitter replaced nothing, so no state is changed.
    if (!replaced)
        return;
    m_panel->setVisible(!sideHidden);
    replaced->setParent(m_parking);
    replaced->hide();
    // Has to be set before updateQuickViewPanel, which returns at once while isQuickViewShown is
    // false.
    m_replacedSide = replaced;
    const MivFileDataPtr item = m_host.selectedFile ? m_host.selectedFile() : nullptr;
    m_qvdata = item;
    updateQuickViewPanel(item);
}

void MivQuickViewController::restoreSide()
{
    QSplitter* split = m_host.filesSplit;
    const int index = split && m_panel ? split->indexOf(m_panel) : -1;
    QWidget* side = m_replacedSide;
    // The state is reset before the check below, so that a panel or side which has gone still ends
    // the quick view.
    m_replacedSide = nullptr;
    m_updateTimer.stop();
    // A result still being made must not reach the panel once it is parked.
    m_panelGeneration->fetch_add(1);
    if (index < 0 || !side)
        return;
    // The side comes back with the panel's frame, shown when the panel was.
    const bool panelHidden = m_panel->isHidden();
    if (split->replaceWidget(index, side) == m_panel) {
        side->setVisible(!panelHidden);
        m_panel->setParent(m_parking);
        m_panel->hide();
    }
    // The outdated completion returns before it would stop the spinner, so that is done here.
    m_panel->setBusy(false);
}

void MivQuickViewController::updateQuickView(const MivFileDataPtr& item)
{
    if (isQuickViewShown()) {
        // Only the item on which the highlight rests is copied and shown.
        const MivFileDataWeakPtr weak = item;
        // The weak pointer does not keep the item alive during the delay. If it has gone by then,
        // current is null and the panel becomes empty.
        m_updateTimer.start(kUpdateDelay, [this, weak] {
            const MivFileDataPtr current = weak.lock();
            m_qvdata = current;
            updateQuickViewPanel(current);
        });
    }
    // An open window follows the highlight with a list of one item, which leaves Left and Right
    // nothing to step to.
    if (m_previewArray && m_window)
        rebuildPreviewArray({item});
}

void MivQuickViewController::runPreviewWork(std::function<void()> work, std::function<void()> done)
{
    m_queue->async([work = std::move(work), done = std::move(done)] {
        // An exception must not leave the queue, and the completion has to run after a failure
        // too, or the spinner would go on turning.
        try {
            work();
        } catch (const std::exception& e) {
            MIV_LOG_ERROR(QStringLiteral("Preview failed: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            MIV_LOG_ERROR(QStringLiteral("Preview failed"));
        }
        MivExec::runOnMainThreadAsync(done);
    });
}

void MivQuickViewController::updateQuickViewPanel(const MivFileDataPtr& item)
{
    if (!isQuickViewShown())
        return;
    // fetch_add returns the old value, so 1 is added to get this request's own number: a counter
    // at 4 becomes 5, and 5 is what the checks below expect.
    const quint64 generation = m_panelGeneration->fetch_add(1) + 1;
    m_panel->imageInfoPanel()->hide();
    m_panel->setBusy(true);
    struct Result
    {
        bool ran = false;
        MivFilePreviewContent content;
    };
    auto result = std::make_shared<Result>();
    // Measured here because the worker must not touch widgets.
    const QSize size = m_panel->previewSize();
    // The worker reads the counter through its own copy of the pointer, not through the
    // controller, which may be destroyed meanwhile.
    const auto generations = m_panelGeneration;
    const QPointer<MivQuickViewController> self(this);
    runPreviewWork(
        [item, size, result, generation, generations] {
            // A newer highlight wins: nothing is copied for this one.
            if (generations->load() != generation)
                return;
            result->ran = true;
            // The original item supplies name, date and size, the local file only the path to
            // read.
            if (const MivFileDataPtr local = localFileFor(item))
                result->content = MivFilePreviewContent::make(item, local->realPath(), size);
        },
        [self, item, result, generation, generations] {
            // Checked again because the highlight may have moved while the work ran. The newer
            // request then owns the spinner, so this one leaves it on.
            if (!self || generations->load() != generation || !self->m_panel)
                return;
            self->m_panel->setBusy(false);
            if (!result->ran)
                return;
            self->m_panel->setContent(result->content);
            Q_EMIT self->quickViewUpdated(item);
        });
}

// --- The preview window ---

bool MivQuickViewController::handleQLPanelEvent(QWidget* view, QKeyEvent* event)
{
    // Only Up and Down belong to the view; declined keys go back to the window's own handling.
    if (!event || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down))
        return false;
    if (view && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // The view gets a copy, as the original event is still being delivered to the preview
        // window.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
        QCoreApplication::sendEvent(view, &copy);
    }
    // The key counts as taken even without a view, so the window does not handle it further.
    return true;
}

void MivQuickViewController::quickPreview()
{
    // A visible window is closed instead; its hidden signal then runs endPreviewPanelControl.
    if (m_window && m_window->isVisible()) {
        m_window->close();
        return;
    }
    // Made at the first use and kept: closing only hides it, so the connections are made once.
    if (!m_window) {
        m_window = new MivPreviewWindow(m_host.window);
        m_window->setKeyHandler([this](QKeyEvent* event) {
            return handleQLPanelEvent(m_host.activeView ? m_host.activeView() : nullptr, event);
        });
        connect(m_window, &MivPreviewWindow::stepRequested, this, &MivQuickViewController::stepPreview);
        connect(m_window, &MivPreviewWindow::hidden, this, &MivQuickViewController::endPreviewPanelControl);
    }
    // The list is begun anew at each opening, since hiding the window discarded it.
    beginPreviewPanelControl();
    // Wholly on the main window's screen, centred over it: left to the
    // window system it opened partly below the screen's lower edge.
    MivWindowPlacement::place(m_window, m_host.window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool MivQuickViewController::closeQuickViewPanel()
{
    // The answer tells the caller whether there was a window to close.
    if (!m_previewArray || !m_window || !m_window->isVisible())
        return false;
    m_window->close();
    return true;
}

void MivQuickViewController::beginPreviewPanelControl()
{
    m_previewArray = QList<MivFileDataPtr>();
    m_previewIndex = 0;
    rebuildPreviewArray(m_host.selectedContext ? m_host.selectedContext() : QList<MivFileDataPtr>());
}

void MivQuickViewController::endPreviewPanelControl()
{
    // Results still on their way belong to a closed window and are dropped.
    m_windowGeneration->fetch_add(1);
    // No list, as opposed to an empty one, also stops updateQuickView from fetching files for a
    // hidden window.
    m_previewArray.reset();
    m_previewIndex = 0;
}

void MivQuickViewController::rebuildPreviewArray(const QList<MivFileDataPtr>& items)
{
    const quint64 generation = m_windowGeneration->fetch_add(1) + 1;
    // Empty until the files have been fetched, so a step in the meantime does nothing.
    m_previewArray = QList<MivFileDataPtr>();
    auto locals = std::make_shared<QList<MivFileDataPtr>>();
    const auto generations = m_windowGeneration;
    const QPointer<MivQuickViewController> self(this);
    runPreviewWork(
        [items, locals, generation, generations] {
            for (const MivFileDataPtr& item : items) {
                // Asked before each item, so a long selection stops being fetched as soon as it is
                // outdated.
                if (generations->load() != generation)
                    return;
                // Items without a local file are left out; the count in the title covers only
                // those that were obtained.
                if (const MivFileDataPtr local = localFileFor(item))
                    locals->append(local);
            }
        },
        [self, locals, generation, generations] {
            if (!self || generations->load() != generation || !self->m_previewArray || !self->m_window)
                return;
            self->m_previewArray = *locals;
            self->m_previewIndex = 0;
            Q_EMIT self->previewArrayReloaded();
            self->reloadPreview();
        });
}

void MivQuickViewController::stepPreview(int step)
{
    // An empty list would also give clamp an upper bound of -1, below its lower bound of 0.
    if (!m_previewArray || m_previewArray->isEmpty())
        return;
    // Stops at the ends without wrapping: with three items, a step of 1 from index 2 stays at 2,
    // and nothing is loaded again.
    const int index = std::clamp(m_previewIndex + step, 0, int(m_previewArray->size()) - 1);
    if (index == m_previewIndex)
        return;
    m_previewIndex = index;
    reloadPreview();
}

void MivQuickViewController::reloadPreview()
{
    if (!m_window || !m_previewArray)
        return;
    MivFilePreview* preview = m_window->preview();
    if (m_previewArray->isEmpty()) {
        preview->clear();
        m_window->setWindowTitle(tr("Quick Preview"));
        return;
    }
    // The index is valid here: a rebuilt list resets it to 0, and stepPreview keeps it in range.
    const MivFileDataPtr local = m_previewArray->at(m_previewIndex);
    m_window->setWindowTitle(m_previewArray->size() > 1
                                 ? tr("%1 (%2 of %3)").arg(local->name()).arg(m_previewIndex + 1).arg(m_previewArray->size())
                                 : local->name());
    preview->setBusy(true);
    const quint64 generation = m_windowGeneration->load();
    const auto generations = m_windowGeneration;
    auto content = std::make_shared<MivFilePreviewContent>();
    const QSize size = preview->previewSize();
    const QPointer<MivQuickViewController> self(this);
    // The local file serves as the item as well, so name, size and date are those of the local
    // file.
    runPreviewWork([local, size, content] { *content = MivFilePreviewContent::make(local, local->realPath(), size); },
                   [self, local, content, generation, generations] {
                       if (!self || !self->m_window || generations->load() != generation)
                           return;
                       self->m_window->preview()->setBusy(false);
                       self->m_window->preview()->setContent(*content);
                       Q_EMIT self->previewShown(local);
                   });
}
