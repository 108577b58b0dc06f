/*
 * Runs MivFileCombiner for the process window and carries its progress and outcome back. process()
 * runs the engine, stores the result under m_lock and then lets the base class finish;
 * combineResult() copies it out under the same lock. Part paths are posted to the main thread,
 * where the label is set.
 */
#include "app/filetools/MivCombiningWindowController.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>

MivCombiningWindowController::MivCombiningWindowController(MivFileDataPtr data, MivFileDataPtr context, QObject* parent)
    : MivProcessWindowController(parent)
    , m_data(std::move(data))
    , m_context(std::move(context))
{
}

// Dropped here and not left to the base destructor, which runs after m_data, m_lock and m_result
// are gone.
MivCombiningWindowController::~MivCombiningWindowController()
{
    // The work reads this object's items.
    dropPendingWork();
}

MivFileCombiner::Result MivCombiningWindowController::combineResult() const
{
    plat::MutexLock guard(m_lock);
    return m_result;
}

void MivCombiningWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Combine Files"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("Combining…"), window));
    m_labelField = new QLabel(window);
    m_labelField->setObjectName(QStringLiteral("labelField"));
    m_labelField->setMinimumWidth(360);
    layout->addWidget(m_labelField);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, window);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivCombiningWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivCombiningWindowController::didBuildControls()
{
    MivProcessWindowController::didBuildControls();
    m_labelField->clear();
}

// The guard is made first and so destroyed last: the result is stored and m_lock released before
// the base process() runs. If run() throws, m_result keeps its former value.
void MivCombiningWindowController::process()
{
    // The dialog ends even when the work throws.
    auto finish = qScopeGuard([this] { MivProcessWindowController::process(); });
    MivFileCombiner engine(m_data, m_context);
    engine.setCancelled([this] { return aborted(); });
    QPointer<MivCombiningWindowController> self(this);
    engine.setPartStarted([self](const MivFileDataPtr& part) {
        const QString path = part->pathKey();
        // The path is copied beforehand; self and the label are tested on the main thread, as
        // either may be gone by then.
        MivExec::runOnMainThreadAsync([self, path] {
            if (self && self->m_labelField)
                self->m_labelField->setText(path);
        });
    });
    MivFileCombiner::Result result = engine.run();
    plat::MutexLock guard(m_lock);
    m_result = std::move(result);
}
