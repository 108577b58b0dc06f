#pragma once

#include "app/dialogs/MivModalWindowController.h"
#include "app/plugins/svn/ISvnStatus.h"
#include "app/plugins/vcs/MivSvnLogEntry.h"
#include "platform/Error.h"
#include "platform/SerialQueue.h"

#include <QDateTime>
#include <QList>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class MivSvnChangedPathsModel;
class MivSvnDataManager;
class MivSvnLogsModel;
class MivSvnLogsReceiver;
class QCheckBox;
class QDateTimeEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

// The commit log of a working-copy item or of a repository URL, a page of
// entries at a time, newest first: the first page from the stored first
// revision (or the newest), each further page from below the oldest
// revision received. The entries load on a worker while the window runs
// application-modal; the window is the client's delegate until it closes,
// so no update or checkout starts meanwhile. In select mode the user picks
// an entry (OK waits for one) and may cancel.
//
// The date fields follow the entries received until the user changes one;
// from then on their range filters the list. Hide-unrelated shows only the
// changed paths at or under the item's path in the repository. The three
// option boxes are remembered ("SVN_LOGS_STOP_ON_COPY",
// "SVN_LOGS_INC_MERGED", "SVN_LOGS_HIDE_UNRELATED") and each change loads
// the log again.
class MivSvnLogsWindowController : public MivModalWindowController
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;

    MivSvnLogsWindowController(ISvnStatusPtr status, bool selectMode, QObject* parent = nullptr);
    MivSvnLogsWindowController(QUrl url, bool selectMode, QObject* parent = nullptr);
    ~MivSvnLogsWindowController() override;

    // Becomes the manager's client's delegate, loads the first page and
    // runs over the parent; the completion gets -1000 after OK, -1001
    // otherwise. Closing gives up the client and asks the active panel to
    // reload.
    void showModalForManager(std::shared_ptr<MivSvnDataManager> manager, QWidget* parent, CompletionHandler completion);

    // The first selected entry; none when no row is selected.
    std::optional<MivSvnLogEntry> selectedData() const;
    bool isSelectMode() const { return m_selectMode; }
    // What the log is asked for: the item's path or the URL.
    QString subject() const;
    // The revision of the entry received last; -1 before any.
    qint64 currentMinRev() const { return m_currentMinRev; }
    bool isLoading() const { return m_loading; }
    // The item's path in the repository ("/trunk/src"); empty until known.
    const QString& relatedPath() const { return m_relatedPath; }

    // Actions.
    void refreshData();
    void next100();
    void dateChanged();
    void reloadFromRev(qint64 fromRev, int count);

    MivSvnLogsModel* model() const { return m_model; }
    MivSvnChangedPathsModel* pathsModel() const { return m_paths; }
    QTableView* mainTable() const { return m_mainTable; }
    QPlainTextEdit* messageText() const { return m_messageText; }
    QCheckBox* stopOnCopyField() const { return m_stopOnCopy; }
    QCheckBox* includeMergedField() const { return m_includeMerged; }
    QCheckBox* hideUnrelatedField() const { return m_hideUnrelated; }
    QDateTimeEdit* fromDateField() const { return m_fromDate; }
    QDateTimeEdit* toDateField() const { return m_toDate; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;
    void closeData() override;
    bool validate() override;

private:
    MivSvnLogsWindowController(ISvnStatusPtr status, QUrl url, bool selectMode, QObject* parent);
    void receive(quint64 load, QList<MivSvnLogEntry> entries);
    // Shows what arrived since the last time.
    void flushReceived();
    void loadEnded(quint64 load, const plat::Error& error, const QString& relatedPath);
    void optionChanged(QCheckBox* box, const char* key);
    void applyRelatedFilter();
    void showChosen();
    void updateButtons();
    void setDates(const QDateTime& from, const QDateTime& to);
    void detach();

    const ISvnStatusPtr m_status;
    const QUrl m_url;
    const bool m_selectMode;
    std::shared_ptr<MivSvnDataManager> m_manager;
    std::shared_ptr<MivSvnLogsReceiver> m_receiver;
    const plat::SerialQueuePtr m_queue;

    qint64 m_currentMinRev = -1;
    qint64 m_fromRev = -1;
    qint64 m_toRev = 0;
    QDateTime m_fromDateValue;
    QDateTime m_toDateValue;
    // The user changed a date: the range filters the list.
    bool m_userDates = false;
    quint64 m_load = 0;
    int m_loadCount = 0;
    int m_receivedInLoad = 0;
    bool m_loading = false;
    bool m_more = false;
    QString m_relatedPath;
    // Entries taken from the worker and not yet in the list: the list and
    // the date fields change at most once a frame, not once an entry.
    QList<MivSvnLogEntry> m_received;
    QTimer m_flushTimer;

    MivSvnLogsModel* m_model = nullptr;
    MivSvnChangedPathsModel* m_paths = nullptr;
    QTableView* m_mainTable = nullptr;
    QTableView* m_pathsTable = nullptr;
    QPlainTextEdit* m_messageText = nullptr;
    QCheckBox* m_stopOnCopy = nullptr;
    QCheckBox* m_includeMerged = nullptr;
    QCheckBox* m_hideUnrelated = nullptr;
    QDateTimeEdit* m_fromDate = nullptr;
    QDateTimeEdit* m_toDate = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
