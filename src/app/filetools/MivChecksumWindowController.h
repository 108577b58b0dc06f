#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/dialogs/MivModalWindowController.h"
#include "app/filetools/MivChecksumJob.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class MivChecksumTableModel;
class QButtonGroup;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

// The checksum window, in one of two modes fixed when it is made.
// Calculate: the checksum of every file of the given items (folders walked,
// hidden files included), one row each, and an export of the rows as a
// list the verify mode reads. Verify: a list imported from a file, each
// listed file looked up below the given folder and checked.
//
// GUI thread. The work runs as an MivChecksumJob on the shared operation
// queue; the window collects its changes a few times a second, so the
// table never costs the GUI thread a turn per buffer. Cancelling the sheet
// or Stop stop the job after the buffer in hand.
class MivChecksumWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    static constexpr int kCollectIntervalMs = 250;

    MivChecksumWindowController(const QList<MivFileDataPtr>& dataFiles, bool verify, QObject* parent = nullptr);
    ~MivChecksumWindowController() override;

    bool verify() const { return m_verify; }
    bool isRunning() const { return m_job != nullptr; }
    const QList<MivChecksumRow>& rows() const;

    // The selected algorithm (1 MD5 … 5 CRC-32).
    int selectedTag() const;
    void setSelectedTag(int tag);

    // Where the import and export choosers start, the export's suggested
    // name and extension, and the folder the rows' paths are relative to.
    QUrl saveURL() const { return m_saveURL; }
    QString saveFileName() const { return m_saveFileName; }
    QString saveExt() const { return m_saveExt; }
    QString context() const { return m_context; }

    // --- Actions ---
    void calculateAction();
    void verifyAction();
    void stopAction();
    // Empties the table and asks for a list to import.
    void importAction();
    // Reads the list at the local path on the shared queue and shows its
    // rows (importFinished); an unreadable file is shown in an alert.
    void importFile(const QString& path);
    // Asks where to write the rows.
    void exportAction();
    // Writes the rows as a list to the local path (exportFinished).
    void exportToFile(const QString& path);

    // --- Widgets (built with the window) ---
    QTableView* table() const { return m_table; }
    MivChecksumTableModel* model() const { return m_model; }
    QButtonGroup* checksumAlgorithm() const { return m_checksumAlgorithm; }
    QPushButton* calculateButton() const { return m_calculateButton; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* stopButton() const { return m_stopButton; }
    QPushButton* verifyButton() const { return m_verifyButton; }
    QPushButton* importButton() const { return m_importButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    QProgressBar* spinner() const { return m_spinner; }

    // The running job, for tests that act in the middle of it.
    std::shared_ptr<MivChecksumJob> job() const { return m_job; }
    // Runs with each job before it is queued (a test seam).
    void setJobHook(std::function<void(MivChecksumJob&)> hook) { m_jobHook = std::move(hook); }

    void processResult(int response) override;
    void closeData() override;

Q_SIGNALS:
    void jobFinished();
    void importFinished();
    void exportFinished(bool written);

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;

private:
    void setupData();
    void startJob(std::shared_ptr<MivChecksumJob> job);
    void collect();
    void jobEnded(const std::shared_ptr<MivChecksumJob>& job);
    void updateControls();
    QString frameKey() const;
    QString tableKey() const;

    const QList<MivFileDataPtr> m_dataFiles;
    const bool m_verify;
    QUrl m_saveURL;
    QString m_saveFileName;
    QString m_saveExt;
    QString m_context;
    int m_tag = 1;
    bool m_importing = false;
    std::shared_ptr<MivChecksumJob> m_job;
    std::function<void(MivChecksumJob&)> m_jobHook;

    MivChecksumTableModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QButtonGroup* m_checksumAlgorithm = nullptr;
    QPushButton* m_calculateButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_verifyButton = nullptr;
    QPushButton* m_importButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QProgressBar* m_spinner = nullptr;
    QTimer* m_collectTimer = nullptr;
};
