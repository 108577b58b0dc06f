/*
 * Runs a file split as background work behind a progress window and keeps its outcome for the
 * caller. process() builds the engine from the file, folder and part size given at construction,
 * lets it poll aborted(), and stores the result under m_lock, where splitResult() picks it up from
 * another thread. Label updates go the other way, posted to the main thread.
 */
#include "app/filetools/MivSplittingWindowController.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>

MivSplittingWindowController::MivSplittingWindowController(MivFileDataPtr data, MivFileDataPtr context,
                                                           qint64 splitValue, QObject* parent)
    : MivProcessWindowController(parent)
    , m_data(std::move(data))
    , m_context(std::move(context))
    , m_value(splitValue)
{
    setShowTime(0.1);
}

MivSplittingWindowController::~MivSplittingWindowController()
{
    // The work reads this object's items.
    dropPendingWork();
}

MivFileSplitter::Result MivSplittingWindowController::splitResult() const
{
    plat::MutexLock guard(m_lock);
    return m_result;
}

void MivSplittingWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Split File"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("Splitting…"), window));
    m_labelField = new QLabel(window);
    m_labelField->setObjectName(QStringLiteral("labelField"));
    m_labelField->setMinimumWidth(360);
    layout->addWidget(m_labelField);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, window);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivSplittingWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivSplittingWindowController::didBuildControls()
{
    MivProcessWindowController::didBuildControls();
    m_labelField->clear();
}

void MivSplittingWindowController::process()
{
    // The dialog ends even when the work throws.
    auto finish = qScopeGuard([this] { MivProcessWindowController::process(); });
    MivFileSplitter engine(m_data, m_context, m_value);
    engine.setCancelled([this] { return aborted(); });
    QPointer<MivSplittingWindowController> self(this);
    // The path is taken out here, before the hop, so the posted block carries a plain string. The
    // controller may be gone when it runs, hence the check of self there.
    engine.setPartStarted([self](const MivFileDataPtr& part) {
        const QString path = part->pathKey();
        MivExec::runOnMainThreadAsync([self, path] {
            if (self && self->m_labelField)
                self->m_labelField->setText(path);
        });
    });
    MivFileSplitter::Result result = engine.run();
    // Locals die in reverse order, so this lock is released and the result is in place before
    // finish runs the base process().
    plat::MutexLock guard(m_lock);
    m_result = std::move(result);
}
