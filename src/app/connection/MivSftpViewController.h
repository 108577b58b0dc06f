#pragma once

#include "app/connection/MivConnectionViewController.h"

#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;
class QSpinBox;

// The "SFTP/SSH" pane: scheme "ssh", port 22, a private key file and a
// connection time-out in seconds, which the SSH session reads from the
// record's options ("keys_path" always, "timeout" when above 0).
class MivSftpViewController final : public MivConnectionViewController
{
    Q_OBJECT

public:
    // Asks for a key file, starting where the file URL points; answers the
    // chosen file's path, or null when none was chosen. Application-modal
    // on the GUI thread.
    using KeyFileChooser = std::function<QString(QWidget* parent, const QUrl& start)>;
    // Tests put their own chooser here; an empty one restores the file
    // dialog. Answers the previous one.
    static KeyFileChooser setKeyFileChooser(KeyFileChooser chooser);

    explicit MivSftpViewController(QObject* parent = nullptr);

    void loadState() override;
    void saveState() override;

    // The home folder's ".ssh/id_rsa".
    static QString defaultFilePath();
    // The key path button: a file chooser starting at the key path field.
    void cpSelectFolder();

    QLineEdit* hostField() const { return fields().host; }
    QLineEdit* userField() const { return fields().user; }
    QLineEdit* passwordField() const { return fields().password; }
    QLineEdit* pathField() const { return fields().path; }
    QSpinBox* portField() const { return fields().port; }
    QLineEdit* keysPathField() const { return m_keysPathField; }
    QPushButton* keysPathSelector() const { return m_keysPathSelector; }
    QLineEdit* timeoutField() const { return m_timeoutField; }

protected:
    void loadView(QWidget* view) override;
    void didBuildControls() override;
    QString scheme() const override;
    QString logKind() const override { return QStringLiteral("SSH"); }
    void fillDescriptor(MivServiceData& record) const override;
    void clearFields() override;
    void fillFields(const MivServiceData& service) override;

private:
    // The time-out's whole number of seconds; 0 when the text is none.
    int timeoutSeconds() const;

    QLineEdit* m_keysPathField = nullptr;
    QPushButton* m_keysPathSelector = nullptr;
    QLineEdit* m_timeoutField = nullptr;
};
