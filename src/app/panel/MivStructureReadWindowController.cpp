/*
 * Runs a flat walk as the work of a process window and keeps its result for the owner. process()
 * walks without holding the lock, stores the list under it and then lets the base class finish;
 * resultArray() copies the list under the same lock.
 */
#include "app/panel/MivStructureReadWindowController.h"

#include "app/panel/MivFlatStructureLoader.h"
#include "app/shell/MivApplication.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QVBoxLayout>

MivStructureReadWindowController::MivStructureReadWindowController(std::shared_ptr<MivFlatStructureLoader> loader,
                                                                   QObject* parent)
    : MivProcessWindowController(parent), m_loader(std::move(loader))
{
}

// Done here because the base destructor runs only after m_resultArray and its lock are destroyed.
MivStructureReadWindowController::~MivStructureReadWindowController()
{
    // The work writes this dialog's result.
    dropPendingWork();
}

QList<MivFileDataPtr> MivStructureReadWindowController::resultArray() const
{
    plat::MutexLock guard(m_resultLock);
    return m_resultArray;
}

void MivStructureReadWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(MivApplication::displayName());
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("Reading folder structure..."), window));
    m_pathField = new QLineEdit(window);
    m_pathField->setObjectName(QStringLiteral("pathField"));
    m_pathField->setReadOnly(true);
    m_pathField->setMinimumWidth(360);
    layout->addWidget(m_pathField);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, window);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivStructureReadWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivStructureReadWindowController::didBuildControls()
{
    MivProcessWindowController::didBuildControls();
    // The QPointer turns null once the window has deleted the field.
    if (m_pathField)
        m_pathField->setText(QString());
}

// The guard is the first local and so runs last: after m_resultLock is released, and also when
// there is no loader. A walk that throws leaves m_resultArray as it was.
void MivStructureReadWindowController::process()
{
    // The dialog ends even when the walk throws.
    auto finish = qScopeGuard([this] { MivProcessWindowController::process(); });
    if (!m_loader)
        return;
    QList<MivFileDataPtr> result = m_loader->resolveFlatStructure();
    plat::MutexLock guard(m_resultLock);
    m_resultArray = std::move(result);
}

void MivStructureReadWindowController::abortModal()
{
    // The walk is told to stop before the base class does its own part of the abort.
    if (m_loader)
        m_loader->abort();
    MivProcessWindowController::abortModal();
}
