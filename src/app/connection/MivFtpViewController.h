#pragma once

#include "app/connection/MivConnectionViewController.h"
#include "app/editor/IMivEncodingSelectionDelegate.h"
#include "platform/NotificationToken.h"

#include <QVariantMap>

class MivEncodingComboCell;
class MivEncodingWindowController;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace plat {
struct Notification;
}

// The "FTP/FTPS" pane: scheme "ftps" with the secure box on, else "ftp";
// port 21. The FTP item reads its transfer mode, the server's text encoding
// and whether to log the conversation from the record's options ("mode",
// "encoding", "log_info"). The only pane that trims the path it is given.
class MivFtpViewController final : public MivConnectionViewController, public IMivEncodingSelectionDelegate
{
    Q_OBJECT

public:
    // Transfer modes, the tags of the mode buttons: passive trying EPSV
    // first, active trying EPRT first, passive with PASV only, active with
    // PORT only.
    static constexpr int kModePassive = 1;
    static constexpr int kModeActive = 2;
    static constexpr int kModePasvOnly = 3;
    static constexpr int kModePortOnly = 4;
    // The pop-up's encoding until a saved value or a place says otherwise.
    static constexpr quint64 kDefaultEncoding = 5; // ISO Latin 1

    explicit MivFtpViewController(QObject* parent = nullptr);
    ~MivFtpViewController() override;

    void loadState() override;
    void saveState() override;

    // The pop-up's "Other ...": the encoding chooser as a sheet on the
    // pane's window, starting at the selected encoding.
    void showEncodingSelectionPanel(const plat::Notification& notification);
    // The chooser's answer ("Value": the encoding, "Name"): the pop-up
    // without "(Undefined)", the chosen encoding selected.
    void didEncodingSelected(const QVariantMap& selected, QObject* sender) override;

    // The tag of the checked mode button.
    int selectedMode() const;

    QLineEdit* hostField() const { return fields().host; }
    QLineEdit* userField() const { return fields().user; }
    QLineEdit* passwordField() const { return fields().password; }
    QLineEdit* pathField() const { return fields().path; }
    QSpinBox* portField() const { return fields().port; }
    QButtonGroup* modeField() const { return m_modeField; }
    QCheckBox* secureConnection() const { return m_secureConnection; }
    MivEncodingComboCell* encodingButton() const { return m_encodingButton; }
    QCheckBox* logInfo2Transcript() const { return m_logInfo2Transcript; }
    MivEncodingWindowController* encodingChooser() const { return m_encodingChooser; }

protected:
    void loadView(QWidget* view) override;
    void didBuildControls() override;
    QString scheme() const override;
    QString logKind() const override { return QStringLiteral("FTP"); }
    bool trimsPath() const override { return true; }
    void fillDescriptor(MivServiceData& record) const override;
    void clearFields() override;
    void fillFields(const MivServiceData& service) override;

private:
    void selectMode(qint64 tag);

    QButtonGroup* m_modeField = nullptr;
    QCheckBox* m_secureConnection = nullptr;
    MivEncodingComboCell* m_encodingButton = nullptr;
    QCheckBox* m_logInfo2Transcript = nullptr;
    // Made with the pane, owned by it (a child object).
    MivEncodingWindowController* m_encodingChooser = nullptr;
    plat::NotificationToken m_encodingPanelObserver;
};
