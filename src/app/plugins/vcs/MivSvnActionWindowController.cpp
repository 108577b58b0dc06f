/*
 * Drives a progress window from the shared state that the command's worker fills. The state's
 * wake-up is passed on to the GUI thread, where update() moves the new records into the list model
 * and, once the command has ended, swaps Cancel for OK. The state may outlive the controller, so
 * the destructor clears the wake-up and a call already queued checks that the controller still
 * exists.
 */
#include "app/plugins/vcs/MivSvnActionWindowController.h"

#include "FileData/MivExec.h"
#include "app/plugins/vcs/MivSvnActionState.h"
#include "app/plugins/vcs/MivSvnNotificationModel.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

MivSvnActionWindowController::MivSvnActionWindowController(std::shared_ptr<MivSvnDataManager> manager, QObject* parent)
    : MivModalWindowController(parent)
    , m_manager(std::move(manager))
    , m_state(std::make_shared<MivSvnActionState>())
{
    m_model = new MivSvnNotificationModel(this);
    QPointer<MivSvnActionWindowController> self(this);
    m_state->setWakeUp([self] {
        MivExec::runOnMainThreadAsync([self] {
            // Checked on the GUI thread and not when the call is queued, since the controller can
            // be destroyed in between.
            if (self)
                self->update();
        });
    });
}

MivSvnActionWindowController* MivSvnActionWindowController::initForGit(QObject* parent)
{
    auto* controller = new MivSvnActionWindowController(nullptr, parent);
    controller->m_git = true;
    return controller;
}

MivSvnActionWindowController::~MivSvnActionWindowController()
{
    // A worker that still reports wakes nothing.
    m_state->setWakeUp({});
}

void MivSvnActionWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(m_git ? tr("GIT") : tr("SVN"));
    auto* layout = new QVBoxLayout(window);
    m_list = new QListView(window);
    m_list->setObjectName(QStringLiteral("actionTable"));
    m_list->setModel(m_model);
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(tr("Cancel"), window);
    m_ok = new QPushButton(tr("OK"), window);
    m_ok->setEnabled(false);
    m_ok->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &MivSvnActionWindowController::cancelAction);
    connect(m_ok, &QPushButton::clicked, this, &MivModalWindowController::okAction);
    window->resize(560, 320);
    update();
}

void MivSvnActionWindowController::cancelAction()
{
    // After the end there is nothing left to stop, so a cancel closes the window the way OK does.
    if (m_state->isDone()) {
        okAction();
        return;
    }
    // The window stays until the client has stopped and the command ended.
    m_state->requestCancel();
    if (m_cancel)
        m_cancel->setEnabled(false);
}

void MivSvnActionWindowController::update()
{
    // Read before takeNew: when it is true, whatever was added before done() is in this batch or
    // an earlier one. If the command ends just after this read, the wake-up from done() brings
    // another update.
    const bool ended = m_state->isDone();
    const QList<ISvnNotificationPtr> fresh = m_state->takeNew();
    m_model->append(fresh);
    // Without a built window the records still go into the model; loadWindow calls update() at its
    // end to set the buttons.
    if (!m_list)
        return;
    if (!fresh.isEmpty())
        m_list->scrollToBottom();
    if (ended) {
        m_cancel->hide();
        m_ok->setEnabled(true);
    }
}
