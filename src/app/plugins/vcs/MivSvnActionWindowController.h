#pragma once

#include "app/dialogs/MivModalWindowController.h"

#include <memory>

class MivSvnActionState;
class MivSvnDataManager;
class MivSvnNotificationModel;
class QListView;
class QPushButton;

// The progress window of one version-control command. It lists what the
// command reports as it arrives (MivSvnActionState wakes it once per burst),
// offers Cancel while the command runs, which only asks the client to stop,
// and OK once the command has ended. A window built after the end shows the
// end state at once.
class MivSvnActionWindowController : public MivModalWindowController
{
    Q_OBJECT
public:
    // For a Subversion command of the manager.
    explicit MivSvnActionWindowController(std::shared_ptr<MivSvnDataManager> manager, QObject* parent = nullptr);
    // For the Git integration, without a manager.
    static MivSvnActionWindowController* initForGit(QObject* parent = nullptr);
    ~MivSvnActionWindowController() override;

    // The command's side: the client's delegate, told from the worker.
    const std::shared_ptr<MivSvnActionState>& state() const { return m_state; }
    bool isGit() const { return m_git; }

    MivSvnNotificationModel* model() const { return m_model; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    void cancelAction() override;

protected:
    void loadWindow(QWidget* window) override;

private:
    // Takes in what arrived since the last time, on the GUI thread.
    void update();

    const std::shared_ptr<MivSvnDataManager> m_manager;
    const std::shared_ptr<MivSvnActionState> m_state;
    bool m_git = false;
    MivSvnNotificationModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
