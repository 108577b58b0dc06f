#pragma once

#include "app/dropbox/IMivDropboxV2Delegate.h"
#include "app/preferences/IMivPreferencePane.h"

#include <QWidget>

class MivDropboxManagerV2;
class MivNumericTextField;
class QLineEdit;
class QPushButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;

// The General pane: how listings group items, the trash and the
// confirmations, the file-operation queue and its limit, quick search in
// the file panels, Subversion and Git support with the Subversion client,
// the administrator-mode switch (recorded only) and whether this program
// opens folders for the desktop, and the Dropbox link. Each control shows its
// setting once, when the pane is made, and writes it back at once; the
// client list is read again, off the GUI thread, each time the pane is
// shown. Controls are named after their outlets ("groupFoldersButton",
// "maxSimOpers", …). GUI thread.
class MivPrefGeneralViewController : public QWidget, public IMivPreferencePane, public IMivDropboxV2Delegate
{
    Q_OBJECT

public:
    static const QString kAdminModeKey;
    // The folder handler that this program replaced, to give back.
    static const QString kFolderViewerBeforeKey;
    static const QString kLanguagesKey;

    // The languages the program ships translations for, as codes.
    static QStringList localizations();

    // The pane becomes the Dropbox manager's delegate (null: the process's
    // manager) until it goes.
    explicit MivPrefGeneralViewController(MivDropboxManagerV2* dropbox = nullptr, QWidget* parent = nullptr);
    ~MivPrefGeneralViewController() override;

    QString viewIdentifier() const override { return QStringLiteral("MivPrefGeneralViewController"); }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return tr("General"); }
    void viewDidAppear() override;
    QWidget* view() override { return this; }

    // The Dropbox controls: the local folder, the link button and the
    // account, which is asked for once per link.
    void handleDropboxAuthWithResult(const std::optional<MivDropboxAuthResult>& result) override;
    void accountInfoLoaded(const QVariantMap& info) override;
    void accountInfoLoadFailed(const QString& why) override;
    void doDropboxOperation();

Q_SIGNALS:
    // The Subversion client list was read and shown.
    void svnVersionsLoaded();
    // The desktop's folder handler was read (and changed) and is shown.
    void folderViewerRoleShown();
    // The user chose to relaunch for a new language: the application starts
    // itself again and quits.
    void relaunchRequested();

private:
    void build();
    void didBuildControls();
    void updateMaxSimOpers();
    void qsOptionChanged(int tag);
    void showSvnVersions(const QStringList& titles);
    void defaultFileBrowserAction(bool on);
    void showFolderViewerRole(bool ours);
    void languageSelected(int index);

    // Set while the pane writes the limit back; a commit meanwhile is ignored.
    bool m_valueFieldChange = false;

    MivNumericTextField* m_maxSimOpers = nullptr;
    QButtonGroup* m_qsOptions = nullptr;
    QCheckBox* m_qsBeginning = nullptr;
    QCheckBox* m_qsEnding = nullptr;
    QCheckBox* m_runInAdminMode = nullptr;
    QCheckBox* m_defaultFileBrowserButton = nullptr;
    QComboBox* m_languageButton = nullptr;
    MivDropboxManagerV2* m_dropbox = nullptr;
    QLineEdit* m_pathToDropbox = nullptr;
    QLineEdit* m_dropboxAccount = nullptr;
    QPushButton* m_dropboxOperationButton = nullptr;
    QComboBox* m_svnVersionSelector = nullptr;
};
