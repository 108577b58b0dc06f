#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/dialogs/MivModalWindowController.h"
#include "app/filetools/MivMultiRenameEngine.h"
#include "platform/Error.h"

#include <QList>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class MivMultiRenameTableModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class QToolButton;

// The multi-rename dialog: a preview of every selected item's new name as
// the patterns give it, and a run that renames the changed rows one after
// another on the shared operation queue, with progress and Stop. Rows the
// engine refuses (a name no folder holds, two rows to one name, a name
// another entry holds) are marked in the preview and skipped by the run,
// which never replaces an entry. The last ten name and extension patterns
// are kept in the settings under "multirename.name" and "multirename.ext".
//
// GUI thread. The preview judges names against each folder's listing,
// which a worker reads whenever the rows are made (occupiedNamesLoaded).
class MivMultiRenameWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    static constexpr int kHistorySize = 10;
    static const QString kNameHistoryKey;
    static const QString kExtHistoryKey;

    explicit MivMultiRenameWindowController(const QList<MivFileDataPtr>& data, QObject* parent = nullptr);
    ~MivMultiRenameWindowController() override;

    // --- The engine's settings; each change recomputes the preview ---
    QString namePattern() const { return m_engine.namePattern(); }
    void setNamePattern(const QString& pattern);
    QString extPattern() const { return m_engine.extPattern(); }
    void setExtPattern(const QString& pattern);
    QString counterStart() const { return m_engine.counterStart(); }
    void setCounterStart(const QString& text);
    QString counterInterval() const { return m_engine.counterInterval(); }
    void setCounterInterval(const QString& text);
    quint64 counterWidth() const { return m_engine.counterWidth(); }
    void setCounterWidth(quint64 width);
    qint64 changeCase() const { return m_engine.changeCase(); }
    void setChangeCase(qint64 code);
    QString replacedPattern() const { return m_engine.replacedPattern(); }
    void setReplacedPattern(const QString& text);
    QString replacingPattern() const { return m_engine.replacingPattern(); }
    void setReplacingPattern(const QString& text);
    bool replaceRegExp() const { return m_engine.replaceRegExp(); }
    void setReplaceRegExp(bool on);

    const MivMultiRenameEngine& engine() const { return m_engine; }
    const QList<MivMultiRenameData>& records() const { return m_engine.records(); }
    // The items, after the clones were made.
    const QList<MivFileDataPtr>& data() const { return m_data; }
    // After a run: make the rows anew and stay (true) or close (false).
    bool withRefresh() const { return m_withRefresh; }

    // Rows anew from the items, the history loaded, the preview computed,
    // and the folders listed again.
    void reinitData();
    void loadState();
    void saveState();
    // Appends a token to the name pattern (forName) or the extension pattern.
    void headerMenuClicked(const QString& token, bool forName);

    // --- The run ---
    void doRename();
    // The run stops before its next row. Any thread.
    void doStop();
    bool isRunning() const { return m_running; }
    // Called on the run's worker before each row (counted from 0); a seam
    // for tests that act in the middle of a run.
    void setRowHook(std::function<void(qsizetype row)> hook) { m_rowHook = std::move(hook); }

    // Escape or the window's close button stop a run instead of closing.
    void cancelAction() override;

    // --- Widgets (built with the window) ---
    QComboBox* nameField() const { return m_nameField; }
    QComboBox* extField() const { return m_extField; }
    QToolButton* nameActionButton() const { return m_nameActionButton; }
    QToolButton* extActionButton() const { return m_extActionButton; }
    QMenu* tokenMenu() const { return m_menu; }
    QTableView* table() const { return m_table; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QPushButton* renameButton() const { return m_renameButton; }
    QPushButton* stopButton() const { return m_stopButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    QProgressBar* renameProgress() const { return m_renameProgress; }

Q_SIGNALS:
    // The folders' listings are in and the rows judged against them.
    void occupiedNamesLoaded();
    // A run ended and its rows were made anew (or the dialog closes).
    void renameFinished();

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;

private:
    struct RunRow
    {
        MivFileDataPtr item;
        QString name;
        bool rename = false;
    };

    void initMenu();
    void recompute();
    void showSettings();
    void loadOccupiedNames();
    void updateControls(bool running);
    void finalizeNamesUpdate(const QList<plat::Error>& failures);
    static QStringList savedHistory(const QString& key);
    static void storeHistory(const QString& key, const QString& pattern);

    QList<MivFileDataPtr> m_data;
    bool m_withRefresh = true;
    MivMultiRenameEngine m_engine;
    bool m_running = false;
    std::shared_ptr<std::atomic<bool>> m_stopped = std::make_shared<std::atomic<bool>>(false);
    quint64 m_listingGeneration = 0;
    std::function<void(qsizetype)> m_rowHook;

    MivMultiRenameTableModel* m_model = nullptr;
    QComboBox* m_nameField = nullptr;
    QComboBox* m_extField = nullptr;
    QToolButton* m_nameActionButton = nullptr;
    QToolButton* m_extActionButton = nullptr;
    QMenu* m_menu = nullptr;
    QLineEdit* m_counterStartField = nullptr;
    QLineEdit* m_counterStepField = nullptr;
    QSpinBox* m_counterWidthField = nullptr;
    QComboBox* m_caseField = nullptr;
    QLineEdit* m_findField = nullptr;
    QLineEdit* m_replaceField = nullptr;
    QCheckBox* m_regexpField = nullptr;
    QLabel* m_errorLabel = nullptr;
    QTableView* m_table = nullptr;
    QProgressBar* m_progress = nullptr;
    QProgressBar* m_renameProgress = nullptr;
    QPushButton* m_renameButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};
