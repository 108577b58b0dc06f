#pragma once

#include "app/dialogs/MivModalWindowController.h"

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

protected:
    void loadWindow(QWidget* window) override;
    // Rows a subclass puts above the revision.
    virtual void addLeadingRows(QWidget* window, QFormLayout* form);
    // Takes in what the subclass's own fields hold, on OK.
    virtual void fillProperties() {}
    virtual QString title() const;

private:
    void revisionOptionChange();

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
};
