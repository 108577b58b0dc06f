#pragma once

#include "app/search/MivSearchCriteria.h"
#include "app/search/MivSearchRecord.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// The find-files dialog's controller. The search engine part lives here
// and needs no window: the dialog copies its controls into a
// MivSearchCriteria on the GUI thread and hands it to doSearch(); the walk
// runs on the shared operation queue and hands its results back to the GUI
// thread in batches (resultsAdded), then once more at the end, sorted
// (searchFinished).
//
// The walk covers local folders. Searching inside archives and the walk of
// folder items (remote folders, archive roots) come with the archive
// formats: the criteria carry the archive option already, and the local
// walk is where archives it meets are to be queued (see searchLocal).
class MivSearchWindowController : public QObject
{
    Q_OBJECT

public:
    explicit MivSearchWindowController(QObject* parent = nullptr);
    ~MivSearchWindowController() override;

    // GUI thread. Compiles the criteria and queues the search; NO while a
    // search is running.
    bool doSearch(MivSearchCriteria criteria);
    // GUI thread. Ends the walk at its next entry or block; what was found
    // so far is still reported with the status line.
    void doStop();
    bool isNotDone() const;

    // The results so far; after searchFinished, all of them in final order.
    const QList<MivSearchRecord>& results() const { return m_results; }
    // The status line of the last finished search.
    QString progressText() const { return m_progressText; }
    qint64 filesCount() const { return m_filesCount; }
    qint64 dirsCount() const { return m_dirsCount; }
    qint64 dupCount() const { return m_dupCount; }

Q_SIGNALS:
    // Rows [first, first + count) of results() are new.
    void resultsAdded(qsizetype first, qsizetype count);
    // The folder or item being searched.
    void progressChanged(const QString& text);
    void searchFinished();

private:
    struct Run;

    static void performSearch(const std::shared_ptr<Run>& run);
    static void searchLocal(const std::shared_ptr<Run>& run);
    // Tests one entry and records it when it passes every criterion.
    static void checkPath(const std::shared_ptr<Run>& run, const QString& path, const QString& name,
                          const QDateTime& modified, const QDateTime& created, bool isFolder, quint64 size,
                          bool isRegular);
    static bool checkFileContent(const std::shared_ptr<Run>& run, const QString& path);
    static void postBatch(const std::shared_ptr<Run>& run);
    static void finishSearch(const std::shared_ptr<Run>& run);

    void takeBatch(const std::shared_ptr<Run>& run);
    void reportEnd(const std::shared_ptr<Run>& run);

    std::shared_ptr<Run> m_run;
    QList<MivSearchRecord> m_results;
    QString m_progressText;
    qint64 m_filesCount = 0;
    qint64 m_dirsCount = 0;
    qint64 m_dupCount = 0;
};
