#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/dialogs/MivModalWindowController.h"
#include "app/editor/IMivEncodingSelectionDelegate.h"
#include "app/search/MivSearchCriteria.h"
#include "app/search/MivSearchRecord.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MivSearchTable;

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
//
// The dialog half (MivSearchWindowController.cpp) builds its window only
// when it is shown: its controls become a MivSearchCriteria for doSearch(),
// the rows arrive through resultsAdded into a MivSearchTable, and the
// dialog ends by going to one found file (selected, context), by handing
// over every found item (paths), or by Cancel.
class MivSearchWindowController : public MivModalWindowController, public IMivEncodingSelectionDelegate
{
    Q_OBJECT

public:
    explicit MivSearchWindowController(QObject* parent = nullptr);
    ~MivSearchWindowController() override;

    // GUI thread. Compiles the criteria and queues the search; false while a
    // search is running.
    bool doSearch(MivSearchCriteria criteria);
    // GUI thread. Ends the walk at its next entry or block; what was found
    // so far is still reported with the status line.
    void doStop();
    bool isNotDone() const;

    // The bounds of a search run without the dialog: it ends when
    // cancelled answers true or the time limit (none when zero) has passed,
    // with what it found so far.
    struct Limits
    {
        std::function<bool()> cancelled;
        std::chrono::milliseconds timeLimit{0};
    };
    struct Outcome
    {
        // In final order.
        QList<MivSearchRecord> results;
        bool timedOut = false;
        bool cancelled = false;
    };
    // Compiles the criteria and runs the same walk on the calling thread
    // (a worker: it blocks), telling no window anything. The saved-search
    // folders search this way.
    static Outcome searchNow(MivSearchCriteria criteria, const Limits& limits);
    // The exclusion rules the dialog saved, which every search keeps to.
    static std::vector<MivSearchExclusionItem> savedExclusions();

    // The results so far; after searchFinished, all of them in final order.
    const QList<MivSearchRecord>& results() const { return m_results; }
    // The status line of the last finished search.
    QString progressText() const { return m_progressText; }
    qint64 filesCount() const { return m_filesCount; }
    qint64 dirsCount() const { return m_dirsCount; }
    qint64 dupCount() const { return m_dupCount; }

    // ---- The dialog (GUI thread) ----
    // The start folder; once the dialog went to a file, that file's folder.
    QUrl context() const { return m_context; }
    void setContext(const QUrl& context) { m_context = context; }
    // The folder item the panel shows at the start folder, when it is not
    // local: the search walks it over the panel's own connection, which
    // knows how to log in (a key file, which the address does not carry).
    void setStartItem(const MivFileDataPtr& item) { m_startItem = item; }
    // The path key of the file gone to; empty unless the user went to one.
    QString selected() const { return m_selected; }
    // The folder item of the file gone to, when the walk found it as an
    // item (a server's or an archive's): shown as it is, it keeps the
    // connection that found it. None for a local file.
    MivFileDataPtr selectedFolder() const { return m_selectedFolder; }
    // The items handed over by Feed, in result order; none otherwise.
    const std::optional<QList<MivFileDataPtr>>& paths() const { return m_paths; }

    // The Search button: the controls become the criteria, the search starts.
    void startSearch();
    // While a search runs only stops it; otherwise cancels the dialog.
    void cancelAction() override;
    // Go To: the last selected found entry (not a group) ends the dialog.
    void goToFile();
    // Opens the last selected file in the viewer; the dialog stays open.
    void viewSelectedFile();
    // Hands every found item over and ends the dialog once they are made.
    void feedToListbox();
    // Enables the dialog for editing, or locks it while a search runs.
    void refreshEnabled(bool enabled);
    MivSearchTable* outlineView() const;

    void didEncodingSelected(const QVariantMap& selected, QObject* sender) override;

Q_SIGNALS:
    // Rows [first, first + count) of results() are new.
    void resultsAdded(qsizetype first, qsizetype count);
    // The folder or item being searched.
    void progressChanged(const QString& text);
    void searchFinished();

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;
    void closeData() override;

private:
    struct Run;
    struct Entry;
    struct Dialog;
    struct DialogDeleter
    {
        void operator()(Dialog* dialog) const;
    };
    using ItemsHandler = std::function<void(MivSearchWindowController* self, const QList<MivFileDataPtr>& items)>;

    static std::vector<MivSearchExclusionItem> exclusionsIn(const QVariantMap& settings);
    void reloadExclusions();
    void doSelectionChanged();
    void showArrivedRows();
    void searchEnded();
    // The last selected record; none while a search runs.
    const MivSearchRecord* lastSelectedRecord() const;
    // Makes the records' items on a worker, then hands them to the dialog
    // on the GUI thread while it is still open.
    void makeItemsThen(const QList<MivSearchRecord>& records, ItemsHandler then);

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
    // On the worker: the results in their final order, duplicates grouped,
    // so the GUI thread only swaps them in.
    static void arrangeResults(Run& run);

    void takeBatch(const std::shared_ptr<Run>& run);
    void reportEnd(const std::shared_ptr<Run>& run);

    std::shared_ptr<Run> m_run;
    QList<MivSearchRecord> m_results;
    QString m_progressText;
    qint64 m_filesCount = 0;
    qint64 m_dirsCount = 0;
    qint64 m_dupCount = 0;

    std::unique_ptr<Dialog, DialogDeleter> m_dialog;
    QUrl m_context;
    MivFileDataPtr m_startItem;
    QString m_selected;
    MivFileDataPtr m_selectedFolder;
    std::optional<QList<MivFileDataPtr>> m_paths;
};
