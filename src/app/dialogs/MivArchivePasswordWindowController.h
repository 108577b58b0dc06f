#pragma once

#include "app/archives/IMivArchivePasswordDelegate.h"
#include "app/dialogs/MivModalWindowController.h"

class QLabel;
class QLineEdit;

// Asks for the password of an encrypted archive. OK takes what was typed
// (an empty password is an answer too); Cancel takes none.
class MivArchivePasswordWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    explicit MivArchivePasswordWindowController(QObject* parent = nullptr);
    ~MivArchivePasswordWindowController() override;

    void setQuestion(const IMivArchivePasswordDelegate::Question& question);
    // The password given with OK; null before and after Cancel.
    QString enteredPassword() const { return m_entered; }

    void processResult(int response) override;

protected:
    void loadWindow(QWidget* window) override;

private:
    QLabel* m_message = nullptr;
    QLineEdit* m_password = nullptr;
    QString m_entered;
};
