#include "app/operations/MivProgressWindowController.h"

#include "FileData/MivExec.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "app/settings/MivContext.h"
#include "app/window/IMivFileOperationContext.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSizePolicy>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr quint64 kBarRange = quint64(std::numeric_limits<int>::max());

QString describeSheet(const QObject* sheet)
{
    return QStringLiteral("0x%1").arg(quintptr(sheet), 0, 16);
}

} // namespace

std::shared_ptr<MivProgressWindowController> MivProgressWindowController::initWithOperation(
    const std::shared_ptr<MivFileOperationData>& operation)
{
    std::shared_ptr<MivProgressWindowController> sheet(new MivProgressWindowController(operation), Deleter{});
    sheet->setModalRelative(true);
    return sheet;
}

MivProgressWindowController::MivProgressWindowController(const std::weak_ptr<MivFileOperationData>& operation)
    : m_operation(operation)
{
}

MivProgressWindowController::~MivProgressWindowController() = default;

void MivProgressWindowController::Deleter::operator()(MivProgressWindowController* sheet) const
{
    // The last owner may let go on a worker, or from inside one of the
    // sheet's own calls (its hand-over to the background replaces it as the
    // record's view): the sheet goes on a later turn of the GUI thread.
    MivExec::runAsyncOnMainThread([sheet] { delete sheet; });
}

// --- Window ------------------------------------------------------------------

void MivProgressWindowController::loadWindow(QWidget* window)
{
    const auto record = operation();
    window->setWindowTitle(record ? record->operationString() : tr("Progress"));
    window->setMinimumWidth(460);
    auto* layout = new QVBoxLayout(window);

    const auto makeLabel = [window](const char* name) {
        auto* label = new QLabel(window);
        label->setObjectName(QLatin1String(name));
        // A long path must not widen the window.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    m_subjectText = makeLabel("subjectText");
    layout->addWidget(m_subjectText);

    m_progressBar = new QProgressBar(window);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setTextVisible(false);
    layout->addWidget(m_progressBar);

    m_timeProgressText = makeLabel("timeProgressText");
    m_sizeProgressText = makeLabel("sizeProgressText");
    layout->addWidget(m_timeProgressText);
    layout->addWidget(m_sizeProgressText);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_backgroundButton = new QPushButton(tr("Background"), window);
    m_backgroundButton->setObjectName(QStringLiteral("backgroundButton"));
    m_cancelButton = new QPushButton(tr("Cancel"), window);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Return must not press either: neither is what a stray key should do
    // to a running copy. Escape still cancels.
    for (QPushButton* button : {m_backgroundButton, m_cancelButton}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    connect(m_backgroundButton, &QPushButton::clicked, this, &MivProgressWindowController::toBackground);
    connect(m_cancelButton, &QPushButton::clicked, this, &MivProgressWindowController::cancelAction);
    layout->addLayout(buttons);
}

void MivProgressWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    m_subjectText->setText(tr("Calculating selected files total size …"));
    m_indeterminate = true;
    applyBar();
}

void MivProgressWindowController::applyBar()
{
    if (!m_progressBar)
        return;
    if (m_indeterminate) {
        m_progressBar->setRange(0, 0);
        return;
    }
    // The widget counts in int: totals past its range are shown in larger
    // steps, the same for value and maximum, so the bar's share is kept.
    const quint64 step = m_maximum / kBarRange + 1;
    // A range of 0 to 0 is the widget's busy look; an empty total is an
    // empty bar instead.
    const int maximum = std::max(1, int(m_maximum / step));
    m_progressBar->setRange(0, maximum);
    m_progressBar->setValue(int(std::min(m_value, m_maximum) / step));
}

// --- Running -----------------------------------------------------------------

void MivProgressWindowController::openView()
{
    if (m_opened)
        return;
    m_opened = true;
    // Returns at once; the first turn starts the operation.
    showModalPolledFor(nullptr, {});
}

void MivProgressWindowController::processInLoop()
{
    if (m_started)
        return;
    m_started = true;
    if (const auto record = operation())
        record->start();
}

void MivProgressWindowController::closeView()
{
    MIV_LOG_INFO(QStringLiteral("CLOSE PROGRESS WINDOW: %1").arg(describeSheet(this)));
    if (m_closed)
        return;
    m_closed = true;
    // On a later turn: the step that ended the operation finishes before
    // the record closes.
    QPointer<MivProgressWindowController> self(this);
    MivExec::runAsyncOnMainThread([self] {
        if (!self)
            return;
        if (self->m_opened) {
            self->stopModal();
            return;
        }
        // Never shown: no run will end, so nothing else closes the record.
        self->closeRecord();
    });
}

void MivProgressWindowController::processResult(int response)
{
    if (response != kResponseAbort)
        return;
    if (const auto record = operation())
        record->cancel();
}

void MivProgressWindowController::closeData()
{
    MIV_LOG_INFO(QStringLiteral("Close data for view: %1").arg(describeSheet(this)));
    closeRecord();
}

void MivProgressWindowController::closeRecord()
{
    if (m_recordClosed)
        return;
    m_recordClosed = true;
    // Held while it closes: closing may unregister the record, whose
    // owner then lets go of it and of this sheet.
    if (const auto record = operation())
        record->close();
}

void MivProgressWindowController::toBackground()
{
    // The operation already ended: its sheet is about to close.
    if (m_closed || isBackground())
        return;
    backgroundProcess();
}

void MivProgressWindowController::movedToBackground()
{
    MivModalWindowController::movedToBackground();
    if (m_backgroundButton)
        m_backgroundButton->setEnabled(false);
    // An operation that ended meanwhile closes through this sheet; a row
    // made for it now would never be closed.
    if (m_closed)
        return;
    if (const auto context = MivContext::context()) {
        if (const auto files = std::dynamic_pointer_cast<IMivFileOperationContext>(context->fileOperationContext()))
            files->mainWindowToFront(this);
    }
    if (const auto record = operation())
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksOperationMovedToBackgroundNotification),
                                                 record.get());
}

void MivProgressWindowController::orderOut()
{
    if (isWindowLoaded() && window()->isVisible())
        windowOutInternal();
}

// --- What the sheet shows ------------------------------------------------------

void MivProgressWindowController::setSubjectString(const QString& subject)
{
    if (subject.isNull())
        return;
    window();
    m_subjectText->setText(subject);
}

void MivProgressWindowController::updateProgress(quint64 value, quint64 total)
{
    m_value = value;
    m_maximum = total;
    m_indeterminate = false;
    window();
    applyBar();
}

void MivProgressWindowController::updateProgressIntermediate(bool intermediate)
{
    m_indeterminate = intermediate;
    window();
    applyBar();
}

void MivProgressWindowController::updateProgressTime(const QString& time, const QString& size)
{
    window();
    if (!time.isNull())
        m_timeProgressText->setText(time);
    if (!size.isNull())
        m_sizeProgressText->setText(size);
}

void MivProgressWindowController::redisplayProgress()
{
    QPointer<QProgressBar> bar(m_progressBar);
    MivExec::runAsyncOnMainThread([bar] {
        if (bar)
            bar->update();
    });
}

QWidget* MivProgressWindowController::overwriteAlertWindow() const
{
    auto* self = const_cast<MivProgressWindowController*>(this);
    if (!self->isWindowLoaded())
        return nullptr;
    QWidget* sheet = self->window();
    // A sheet that is no longer on screen has nothing to show a question on.
    return sheet->isVisible() ? sheet : nullptr;
}

void MivProgressWindowController::updateView(const std::shared_ptr<IMivOperationViewContext>& view)
{
    if (!view)
        return;
    window();
    view->updateProgress(m_value, m_maximum);
    view->updateProgressIntermediate(m_indeterminate);
    view->setSubjectString(m_subjectText->text());
    view->updateProgressTime(m_timeProgressText->text(), m_sizeProgressText->text());
}
