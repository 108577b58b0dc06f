#pragma once

#include "app/dialogs/MivModalWindowController.h"

#include <QPointer>

#include <memory>

class MivSvnDataManager;
class MivSvnLogsWindowController;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The parameters of an update, asked in a sheet on the panel's window: the
// revision (the newest or a typed number), the depth, whether externals are
// left out and whether file times come from the last commit. OK fills the
// properties; the caller reads them once the sheet ended with OK.
//
// "Show Log" picks the revision from the log browser, run above the sheet
// in select mode: the chosen entry's revision fills the field and the
// revision choice stays as it was. The client's delegate is given back
// afterwards.
class MivSvnUpdateParamsWindowController : public MivModalWindowController
{
    Q_OBJECT
public:
    // Tags of the revision choice.
    static constexpr int kNewestRevision = 1;
    static constexpr int kTypedRevision = 2;
    // The depth tag that leaves the depth to the working copy.
    static constexpr qint64 kWorkingCopyDepth = -1;

    explicit MivSvnUpdateParamsWindowController(QObject* parent = nullptr);
    ~MivSvnUpdateParamsWindowController() override;

    // After OK: -1 for the newest revision, else the typed number (a text
    // that is no number gives -1).
    qint64 revision() const { return m_revision; }
    // The client's depth number (Subversion's), or kWorkingCopyDepth.
    qint64 depth() const { return m_depth; }
    bool externals() const { return m_externals; }
    bool lastCommitDate() const { return m_lastCommitDate; }

    // The revision choice's tag.
    void setRevisionChoice(int tag);
    int revisionChoice() const;

    QLineEdit* revisionField() const { return m_revisionField; }
    QComboBox* depthField() const { return m_depthField; }
    QCheckBox* externalsField() const { return m_externalsField; }
    QCheckBox* lastCommitField() const { return m_lastCommitField; }
    QPushButton* showLogButton() const { return m_showLog; }

    // OK: fills the properties, then ends the sheet.
    void doOk();

    // Enables "Show Log". The update sheet shows the log of the path (the
    // first item updated; its status record is asked for on a worker);
    // the checkout sheet shows the log of its URL and needs no path.
    void setLogSource(std::shared_ptr<MivSvnDataManager> manager, const QString& path = QString());
    void showLogAction();
    // The log browser while it is open.
    MivSvnLogsWindowController* logsController() const;

protected:
    void loadWindow(QWidget* window) override;
    // Rows a subclass puts above the revision.
    virtual void addLeadingRows(QWidget* window, QFormLayout* form);
    // Takes in what the subclass's own fields hold, on OK.
    virtual void fillProperties() {}
    virtual QString title() const;
    // Opens the log browser for the sheet's subject, or nothing.
    virtual void openLog();
    // Runs the browser above the sheet and takes it over; none ends the
    // pick at once.
    void runLogBrowser(MivSvnLogsWindowController* browser);
    const std::shared_ptr<MivSvnDataManager>& manager() const { return m_manager; }

private:
    void revisionOptionChange();
    void updateShowLog();

    qint64 m_revision = -1;
    qint64 m_depth = kWorkingCopyDepth;
    bool m_externals = false;
    bool m_lastCommitDate = false;
    QButtonGroup* m_revisionChoice = nullptr;
    QLineEdit* m_revisionField = nullptr;
    QComboBox* m_depthField = nullptr;
    QCheckBox* m_externalsField = nullptr;
    QCheckBox* m_lastCommitField = nullptr;
    QPushButton* m_showLog = nullptr;
    std::shared_ptr<MivSvnDataManager> m_manager;
    QString m_logPath;
    // From "Show Log" until the browser closed (or did not open).
    bool m_picking = false;
    QPointer<MivSvnLogsWindowController> m_logs;
};
