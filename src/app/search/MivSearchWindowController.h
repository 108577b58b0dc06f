#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/search/MivSearchCriteria.h"
#include "app/search/MivSearchRecord.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class IMivArchivePlugin;

// The find-files dialog's controller. The search engine part lives here
// and needs no window: the dialog copies its controls into a
// MivSearchCriteria on the GUI thread and hands it to doSearch(); the walk
// runs on the shared operation queue and hands its results back to the GUI
// thread in batches (resultsAdded), then once more at the end, sorted
// (searchFinished).
//
// A local start folder is walked with the kernel's listings; any other
// folder item (a remote folder, an archive) through the items' listing and
// download interface. Archives that the local walk meets are searched on a
// queue of their own beside it, when the criteria ask for that.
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
    struct Entry;

    static void performSearch(const std::shared_ptr<Run>& run);
    static void searchLocal(const std::shared_ptr<Run>& run, const QString& startPath);
    static void searchItems(const std::shared_ptr<Run>& run, const MivFileDataPtr& start,
                            const MivCopyContextPtr& context);
    static void searchInArchive(const std::shared_ptr<Run>& run, const MivFileDataPtr& archive,
                                const std::shared_ptr<IMivArchivePlugin>& plugin);
    // Tests an entry whose name passed on the other criteria, and records
    // it when it passes them all.
    static void checkPath(const std::shared_ptr<Run>& run, const Entry& entry);
    static bool checkFileContent(const std::shared_ptr<Run>& run, const Entry& entry);
    static void showProgress(const std::shared_ptr<Run>& run, const QString& text);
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
