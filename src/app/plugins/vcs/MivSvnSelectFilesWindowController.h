#pragma once

#include "app/dialogs/MivModalWindowController.h"
#include "app/plugins/vcs/MivSvnSelectData.h"

#include <QList>
#include <QStringList>

class MivSvnSelectModel;
class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QTableView;

// Lets the user tick the entries a command acts on (add, commit, lock,
// revert, Git's add) and, for commit and lock, write a message. Every row
// starts unticked; the caller reads the ticked rows after OK.
class MivSvnSelectFilesWindowController : public MivModalWindowController
{
    Q_OBJECT
public:
    // Option bits.
    static constexpr quint64 kOptionMessage = 1;

    MivSvnSelectFilesWindowController(const QList<ISvnStatusPtr>& records, quint64 options, bool forGit = false,
                                      QObject* parent = nullptr);
    ~MivSvnSelectFilesWindowController() override;

    // Appends one unticked row per record; in a shown dialog they take the
    // select-all box's state.
    void setData(const QList<ISvnStatusPtr>& records);
    // The select-all box: ticks or unticks every row, ticked by hand or not.
    void doSelectAll(bool selected);

    quint64 options() const { return m_options; }
    bool forGit() const { return m_forGit; }

    // The ticked rows in row order, their paths and records.
    QList<MivSvnSelectData> selectedObjects() const;
    QStringList selectedPaths() const;
    QList<ISvnStatusPtr> selectedData() const;
    QString message() const;

    MivSvnSelectModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QCheckBox* selectAllButton() const { return m_selectAll; }
    QPushButton* cancelButton() const { return m_cancel; }
    QGroupBox* messageBox() const { return m_messageBox; }
    QPlainTextEdit* messageField() const { return m_messageField; }

protected:
    void loadWindow(QWidget* window) override;

private:
    const quint64 m_options;
    const bool m_forGit;
    MivSvnSelectModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QCheckBox* m_selectAll = nullptr;
    QPushButton* m_cancel = nullptr;
    QGroupBox* m_messageBox = nullptr;
    QPlainTextEdit* m_messageField = nullptr;
};
