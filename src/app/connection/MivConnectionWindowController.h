#pragma once

#include "app/dialogs/MivModalWindowController.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class IMivConnectionDelegate;
class MivConnectionTabViewItem;
class MivNetworkFileData;
class MivServiceData;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

// The connection dialog: a connection defined by protocol, one tab per
// protocol family, each showing a pane that builds the service record.
//
// New connection (the window's Connect command): a sheet on the main window
// with every tab; Connect makes a network place, opens it and announces it
// ("RemoteFileAddedNotification"). Whenever the sheet ends, with Connect or
// Cancel, every pane's fields, "remember_pass" and "cons_tab" are saved.
//
// Editing a saved place: application-modal, only the tab of the place's
// scheme, filled from its record; OK hands the edited record back.
//
// Opening the place waits for the server and perhaps for the user, so it
// runs on a worker while the sheet shows that it is busy; its answer comes
// back on the GUI thread. Cancel ends the sheet at once: the late answer is
// dropped, errors of the abandoned connect are logged rather than shown,
// and the place is closed. GUI thread only.
class MivConnectionWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    using ServiceDataCompletion = std::function<void(std::shared_ptr<MivServiceData>)>;

    // A new connection.
    explicit MivConnectionWindowController(QObject* parent = nullptr);
    // Editing the record.
    explicit MivConnectionWindowController(std::shared_ptr<MivServiceData> serviceData, QObject* parent = nullptr);
    ~MivConnectionWindowController() override;

    // The settings' connection editor: the dialog for the record,
    // application-modal; returns at once. The completion gets the edited
    // record after OK, null after Cancel or an invalid definition.
    static void modifyServiceData(const std::shared_ptr<MivServiceData>& serviceData, ServiceDataCompletion completion);

    // Loads every pane's saved values and shows the dialog as a sheet on
    // the window; without a window nothing is shown.
    void showConnectionSheetForWindow(QWidget* window);
    // Runs the dialog application-modal; returns at once. The completion
    // gets kResponseStop for OK, kResponseAbort for Cancel. The window only
    // places the dialog.
    void showModalForWindow(QWidget* window, CompletionHandler completion);

    // In edit mode the record being edited; after OK the edited one (null
    // when the definition was invalid).
    std::shared_ptr<MivServiceData> serviceData() const { return m_serviceData; }
    bool editMode() const { return m_editMode; }
    // The place the selected pane's record makes, named after the name
    // field and remembering its password as the box says; null when the
    // pane has none.
    std::shared_ptr<MivNetworkFileData> processData();
    // A connect runs and the sheet is busy.
    bool connecting() const { return m_attempt != nullptr; }

    // --- Actions ---
    void doOK();
    void doConnect();
    void doCancel();

    // --- Controls ---
    QTabWidget* tabView() const { return m_tabView; }
    QLineEdit* name() const { return m_name; }
    QCheckBox* rememberPasswordButton() const { return m_rememberPasswordButton; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* connectButton() const { return m_connectButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QProgressBar* busyIndicator() const { return m_busyIndicator; }
    // The tabs in order, each owning its pane.
    const std::vector<std::unique_ptr<MivConnectionTabViewItem>>& tabItems() const { return m_items; }
    IMivConnectionDelegate* selectedPane() const;

    // The tab labels, in order.
    static QStringList tabLabels();

Q_SIGNALS:
    // A connect came back from its worker, abandoned or not.
    void connectAnswered();

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;
    // Return and the window's accept go to Connect (new) or OK (edit).
    bool validate() override;
    void cancelAction() override;

private:
    struct ConnectAttempt;
    void buildTabs();
    void didEndConnectionSheet(int response);
    void didOpen(const std::shared_ptr<MivNetworkFileData>& place, const std::shared_ptr<ConnectAttempt>& attempt,
                 bool stayedClosed);
    void setBusy(bool busy);

    std::shared_ptr<MivServiceData> m_serviceData;
    const bool m_editMode;
    std::vector<std::unique_ptr<MivConnectionTabViewItem>> m_items;
    std::shared_ptr<ConnectAttempt> m_attempt;

    QTabWidget* m_tabView = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_rememberPasswordButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_connectButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QProgressBar* m_busyIndicator = nullptr;
};
