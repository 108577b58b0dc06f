#pragma once

#include "app/dialogs/MivModalWindowController.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class IMivArchivePlugin;
class MivFileOperationData;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The copy dialog: before an operation starts, the user confirms or changes
// where it goes (folder and name), what happens to names taken there, whether
// folders merge and permissions are copied, and for a pack the archive
// format. OK runs the operation with its progress sheet, Background in the
// background list, Cancel cancels it. Whatever the answer, the choices become
// the settings' defaults for the next time.
//
// One dialog per request, made with new and shown as a sheet of the owner
// window (its parent): it deletes itself once its sheet ended, or at once
// when it could show nothing. The dialog starts (or cancels) the operation
// itself. GUI thread only.
class MivCopyFilesWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    // Overwrite choices; the item tags are the record's option codes.
    static constexpr qint64 kTagAsk = 1;
    static constexpr qint64 kTagOverwrite = 2;
    static constexpr qint64 kTagOverwriteOlder = 3;
    static constexpr qint64 kTagSkip = 4;
    static constexpr qint64 kTagRename = 5;

    // The program's code for a name the dialog refuses.
    static constexpr qint64 kInvalidNameErrorCode = -200;

    // Asks for a destination folder, starting in the given one (a file URL);
    // answers the chosen folder's file URL, or an empty URL when the user
    // chose none. Runs application-modal on the GUI thread.
    using FolderChooser = std::function<QUrl(QWidget* parent, const QUrl& start)>;
    // Tests put their own chooser here; an empty one restores the file
    // dialog. Answers the previous one.
    static FolderChooser setFolderChooser(FolderChooser chooser);

    explicit MivCopyFilesWindowController(QObject* parent = nullptr);
    ~MivCopyFilesWindowController() override;

    // Fills the dialog from the operation and shows it as a sheet of the
    // window; returns at once. Without an operation or a window nothing is
    // shown, the operation is left as it is and the dialog goes.
    void executeOperation(const std::shared_ptr<MivFileOperationData>& operation, QWidget* onWindow);
    // Fills the controls from the operation: source and destination texts,
    // the chooser's state, the permissions box and the proposed name.
    void refresh(const std::shared_ptr<MivFileOperationData>& operation);

    // --- Actions ---
    // OK: refuses "." and ".." with an error and stays open.
    void endOkCpPanel();
    // Background: takes the name as it is.
    void doInBackground();
    void endCancelCpPanel();
    void cpSelectFolder();
    // A new archive format proposes the name again, with its extension.
    void compressorSelected();

    // --- State and controls ---
    std::shared_ptr<MivFileOperationData> currentOper() const { return m_currentOper.lock(); }
    bool inBack() const { return m_inBack; }
    bool showAsSheet() const { return m_showAsSheet; }
    // The plug-in of the selected archive format; null when none.
    std::shared_ptr<IMivArchivePlugin> selectedCompressor() const;
    // The tag of the selected overwrite choice.
    qint64 selectedOverwriteOption() const;

    QLabel* cpPanelPathLabel() const { return m_cpPanelPathLabel; }
    QLabel* cpPanelPath() const { return m_cpPanelPath; }
    QLineEdit* cpDestNameTextField() const { return m_cpDestNameTextField; }
    QPushButton* pathSelector() const { return m_pathSelector; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* backgroundButton() const { return m_backgroundButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QWidget* dataView() const { return m_dataView; }
    QWidget* overwriteView() const { return m_overwriteView; }
    QWidget* compressView() const { return m_compressView; }
    QComboBox* cpPanelOverwriteOption() const { return m_cpPanelOverwriteOption; }
    QComboBox* compressorOption() const { return m_compressorOption; }
    QCheckBox* mergeOption() const { return m_mergeOption; }
    QCheckBox* cpyPermissionsOption() const { return m_cpyPermissionsOption; }

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;
    // OK's check of the name: Return in the dialog comes here too.
    bool validate() override;

private:
    void buildCompressorMenu();
    void selectStoredOptions();
    void selectNameStem();
    void didEndCopySheet(int response, const std::shared_ptr<MivFileOperationData>& operation);
    void storeChoices();
    // Cancel detaches the operation from its panels; their watching, which
    // the operation's end would have turned back on, comes back now.
    static void releasePanels(const std::shared_ptr<MivFileOperationData>& operation);

    std::weak_ptr<MivFileOperationData> m_currentOper;
    // The operation the pending sheet decides on; cancelled if the dialog
    // goes before its sheet ended, so it never stays registered unstarted.
    std::shared_ptr<MivFileOperationData> m_pending;
    bool m_inBack = false;
    bool m_showAsSheet = true;
    QList<std::shared_ptr<IMivArchivePlugin>> m_compressors;

    QLabel* m_cpPanelPathLabel = nullptr;
    QLabel* m_cpPanelPath = nullptr;
    QLineEdit* m_cpDestNameTextField = nullptr;
    QPushButton* m_pathSelector = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_backgroundButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QWidget* m_dataView = nullptr;
    QWidget* m_overwriteView = nullptr;
    QWidget* m_compressView = nullptr;
    QComboBox* m_cpPanelOverwriteOption = nullptr;
    QComboBox* m_compressorOption = nullptr;
    QCheckBox* m_mergeOption = nullptr;
    QCheckBox* m_cpyPermissionsOption = nullptr;
};
