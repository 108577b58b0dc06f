/*
 * Shows a log page by page, with the work split between the GUI thread and a serial queue.
 * reloadFromRev() numbers a load and queues the client call; the receiver hands batches to
 * receive(), which pools them in m_received until the timer or loadEnded() moves them into the
 * model. m_load is the number of the newest load, and receive() and loadEnded() drop what carries
 * another, so a reload may start while an old one still runs. showModalForManager() has to set the
 * delegate before the first load, and detach() takes it back.
 */
#include "app/plugins/vcs/MivSvnLogsWindowController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/vcs/MivSvnChangedPathsModel.h"
#include "app/plugins/vcs/MivSvnLogsModel.h"
#include "app/plugins/vcs/MivSvnLogsReceiver.h"
#include "app/settings/MivContext.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr const char* kStopOnCopyKey = "SVN_LOGS_STOP_ON_COPY";
constexpr const char* kIncludeMergedKey = "SVN_LOGS_INC_MERGED";
constexpr const char* kHideUnrelatedKey = "SVN_LOGS_HIDE_UNRELATED";
// About a frame.
constexpr int kFlushMilliseconds = 16;

std::optional<qint64> storedInteger(const char* key)
{
    const auto context = MivContext::context();
    if (!context)
        return std::nullopt;
    const QVariant value = context->dict().value(QLatin1String(key));
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return value.isValid() && ok ? std::optional<qint64>(number) : std::nullopt;
}

QString withLeadingSlash(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

// The item's path in the repository, as the log's changed paths name it.
// The status record knows it only relative to where it was asked from, so
// the client's info of the item is asked (one svn call, no repository
// access); the record's path, or "/" for a URL, when that fails.
QString relatedPathOf(const MivSvnDataManager& manager, const ISvnStatusPtr& status)
{
    // The result is never empty, as even an empty path becomes "/". reloadFromRev() relies on that
    // to tell a resolved path from one still to be asked for.
    const QString fallback = status ? withLeadingSlash(status->repositoryRelativePath()) : QStringLiteral("/");
    const auto client = manager.svnClient();
    if (!client || !status)
        return fallback;
    QList<MivSvnInfo> records;
    if (!client->info(status->path(), false, false, records).isNull() || records.isEmpty())
        return fallback;
    const MivSvnInfo& info = records.constFirst();
    if (info.repositoryRoot.isEmpty() || !info.url.startsWith(info.repositoryRoot))
        return fallback;
    // The root is cut off while both strings are still percent-encoded, since its length counts
    // encoded characters. With a root ending in /repo and a URL ending in /repo/trunk/a%20b,
    // "/trunk/a%20b" is left and decodes to "/trunk/a b"; a URL equal to the root leaves nothing
    // and gives "/".
    const QString relative = QUrl::fromPercentEncoding(info.url.mid(info.repositoryRoot.size()).toUtf8());
    return withLeadingSlash(relative);
}

} // namespace

MivSvnLogsWindowController::MivSvnLogsWindowController(ISvnStatusPtr status, QUrl url, bool selectMode, QObject* parent)
    : MivModalWindowController(parent)
    , m_status(std::move(status))
    , m_url(std::move(url))
    , m_selectMode(selectMode)
    , m_queue(plat::SerialQueue::create(QStringLiteral("com.quorvex.svn.logs")))
{
    m_model = new MivSvnLogsModel(this);
    m_paths = new MivSvnChangedPathsModel(this);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushMilliseconds);
    connect(&m_flushTimer, &QTimer::timeout, this, &MivSvnLogsWindowController::flushReceived);
    // Queued work shares the receiver, which can therefore outlive this object. The weak pointer
    // turns a late delivery into a no-op; it is tested on the GUI thread, where this object lives.
    QPointer<MivSvnLogsWindowController> self(this);
    m_receiver = std::make_shared<MivSvnLogsReceiver>([self](quint64 load, QList<MivSvnLogEntry> entries) {
        if (self)
            self->receive(load, std::move(entries));
    });
}

MivSvnLogsWindowController::MivSvnLogsWindowController(ISvnStatusPtr status, bool selectMode, QObject* parent)
    : MivSvnLogsWindowController(std::move(status), QUrl(), selectMode, parent)
{
}

MivSvnLogsWindowController::MivSvnLogsWindowController(QUrl url, bool selectMode, QObject* parent)
    : MivSvnLogsWindowController(nullptr, std::move(url), selectMode, parent)
{
}

MivSvnLogsWindowController::~MivSvnLogsWindowController() { detach(); }

QString MivSvnLogsWindowController::subject() const
{
    if (m_status)
        return m_status->path();
    return m_url.toString(QUrl::FullyEncoded);
}

void MivSvnLogsWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Log of %1").arg(subject()));
    auto* layout = new QVBoxLayout(window);

    auto* options = new QHBoxLayout;
    m_fromDate = new QDateTimeEdit(window);
    m_toDate = new QDateTimeEdit(window);
    for (QDateTimeEdit* field : {m_fromDate, m_toDate}) {
        field->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        field->setCalendarPopup(true);
    }
    m_fromDate->setObjectName(QStringLiteral("fromDate"));
    m_toDate->setObjectName(QStringLiteral("toDate"));
    options->addWidget(new QLabel(tr("From:"), window));
    options->addWidget(m_fromDate);
    options->addWidget(new QLabel(tr("To:"), window));
    options->addWidget(m_toDate);
    options->addStretch();
    m_stopOnCopy = new QCheckBox(tr("Stop on copy"), window);
    m_includeMerged = new QCheckBox(tr("Include merged revisions"), window);
    m_hideUnrelated = new QCheckBox(tr("Hide unrelated paths"), window);
    options->addWidget(m_stopOnCopy);
    options->addWidget(m_includeMerged);
    options->addWidget(m_hideUnrelated);
    layout->addLayout(options);

    const auto makeTable = [window](QAbstractItemModel* model, const QString& name) {
        auto* table = new QTableView(window);
        table->setObjectName(name);
        table->setModel(model);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setWordWrap(false);
        table->setTextElideMode(Qt::ElideRight);
        table->verticalHeader()->hide();
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
        table->horizontalHeader()->setStretchLastSection(true);
        table->setShowGrid(false);
        return table;
    };
    m_mainTable = makeTable(m_model, QStringLiteral("mainTable"));
    m_mainTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_mainTable->setColumnWidth(MivSvnLogsModel::Revision, 70);
    m_mainTable->setColumnWidth(MivSvnLogsModel::Author, 110);
    m_mainTable->setColumnWidth(MivSvnLogsModel::Date, 150);
    m_messageText = new QPlainTextEdit(window);
    m_messageText->setObjectName(QStringLiteral("messageText"));
    m_messageText->setReadOnly(true);
    m_pathsTable = makeTable(m_paths, QStringLiteral("pathsTable"));
    m_pathsTable->setColumnWidth(MivSvnChangedPathsModel::Action, 60);
    auto* splitter = new QSplitter(Qt::Vertical, window);
    splitter->addWidget(m_mainTable);
    splitter->addWidget(m_messageText);
    splitter->addWidget(m_pathsTable);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 2);
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    m_next = new QPushButton(tr("Next %1").arg(kPageSize), window);
    buttons->addWidget(m_next);
    buttons->addStretch();
    m_cancel = new QPushButton(tr("Cancel"), window);
    m_ok = new QPushButton(tr("OK"), window);
    m_ok->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    window->resize(820, 620);

    connect(m_next, &QPushButton::clicked, this, &MivSvnLogsWindowController::next100);
    connect(m_cancel, &QPushButton::clicked, this, &MivModalWindowController::cancelAction);
    connect(m_ok, &QPushButton::clicked, this, &MivModalWindowController::okAction);
    // setChecked() doesn't emit clicked, so didBuildControls() can restore the boxes without
    // storing them again and reloading.
    connect(m_stopOnCopy, &QCheckBox::clicked, this, [this] { optionChanged(m_stopOnCopy, kStopOnCopyKey); });
    connect(m_includeMerged, &QCheckBox::clicked, this, [this] { optionChanged(m_includeMerged, kIncludeMergedKey); });
    connect(m_hideUnrelated, &QCheckBox::clicked, this, [this] { optionChanged(m_hideUnrelated, kHideUnrelatedKey); });
    connect(m_fromDate, &QDateTimeEdit::dateTimeChanged, this, &MivSvnLogsWindowController::dateChanged);
    connect(m_toDate, &QDateTimeEdit::dateTimeChanged, this, &MivSvnLogsWindowController::dateChanged);
    connect(m_mainTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MivSvnLogsWindowController::showChosen);
    // Emptying or filtering the list drops the selection without a word.
    connect(m_model, &QAbstractItemModel::modelReset, this, &MivSvnLogsWindowController::showChosen);
}

void MivSvnLogsWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    m_cancel->setVisible(m_selectMode);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Both ends start at the present, and flushReceived() only widens them: opened at 12:00 with
    // commits at 09:00 and 10:00, the fields end up at 09:00 to 12:00.
    setDates(now, now);
    const std::pair<QCheckBox*, const char*> boxes[] = {
        {m_stopOnCopy, kStopOnCopyKey}, {m_includeMerged, kIncludeMergedKey}, {m_hideUnrelated, kHideUnrelatedKey}};
    for (const auto& [box, key] : boxes)
        box->setChecked(storedInteger(key).value_or(0) != 0);
    m_fromRev = storedInteger("SVN_LOGS_FROM_REV").value_or(-1);
    // The lower end of the log: loadEnded() offers no further page below it, and 0 leaves revision
    // 1 as the limit.
    m_toRev = storedInteger("SVN_LOGS_TO_REV").value_or(0);
    updateButtons();
}

void MivSvnLogsWindowController::showModalForManager(std::shared_ptr<MivSvnDataManager> manager, QWidget* parent,
                                                     CompletionHandler completion)
{
    m_manager = std::move(manager);
    window();
    if (const auto client = m_manager ? m_manager->svnClient() : nullptr)
        client->setDelegate(m_receiver);
    // Queues the first page before the dialog is shown; the delegate is in place by now, so its
    // entries reach the receiver. Without a manager the load ends at once and the list stays
    // empty.
    refreshData();
    showModalAsync(parent, std::move(completion));
}

void MivSvnLogsWindowController::setDates(const QDateTime& from, const QDateTime& to)
{
    m_fromDateValue = from;
    m_toDateValue = to;
    if (!m_fromDate)
        return;
    // Setting a field emits dateTimeChanged, which would reach dateChanged(), mark the range as
    // the user's and begin filtering the list.
    const QSignalBlocker fromBlocker(m_fromDate);
    const QSignalBlocker toBlocker(m_toDate);
    m_fromDate->setDateTime(from.toLocalTime());
    m_toDate->setDateTime(to.toLocalTime());
}

void MivSvnLogsWindowController::refreshData()
{
    window();
    // Entries pooled from the previous load must go as well, or the pending timer would add them
    // to the emptied list.
    m_flushTimer.stop();
    m_received.clear();
    m_model->clear();
    m_paths->setPaths({});
    m_messageText->clear();
    m_currentMinRev = -1;
    applyRelatedFilter();
    reloadFromRev(-1, kPageSize);
}

// The box can be ticked while m_relatedPath is still empty, so loadEnded() calls this again once
// the path is known.
void MivSvnLogsWindowController::applyRelatedFilter()
{
    m_paths->setRelatedPath(m_hideUnrelated && m_hideUnrelated->isChecked() ? m_relatedPath : QString());
}

void MivSvnLogsWindowController::reloadFromRev(qint64 fromRev, int count)
{
    window();
    // From here on older loads are out of date: a running one sees cancel() return true, one still
    // queued skips its client calls, and what either posts is ignored.
    const quint64 load = ++m_load;
    m_receiver->setCurrentLoad(load);
    m_loading = true;
    m_more = false;
    m_loadCount = count;
    m_receivedInLoad = 0;
    updateButtons();
    if (!m_manager) {
        loadEnded(load, plat::Error(), QString());
        return;
    }
    // The path is asked for once and then kept, fallback included. If the lookup throws, it stays
    // empty and the next load tries again.
    const bool resolveRelated = m_relatedPath.isEmpty();
    QPointer<MivSvnLogsWindowController> self(this);
    // The task takes copies of all it needs, and self is tested and used only back on the GUI
    // thread, as this object may be destroyed while the task runs.
    m_queue->async([self, receiver = m_receiver, manager = m_manager, status = m_status, subject = subject(), fromRev,
                    count, load, resolveRelated] {
        receiver->beginLoad(load);
        QString related;
        plat::Error error;
        if (receiver->isCurrent(load)) {
            // A std::exception becomes an ordinary error here, so endLoad() and loadEnded() still
            // run and m_loading is cleared.
            try {
                if (resolveRelated)
                    related = relatedPathOf(*manager, status);
                error = manager->loadLogForPath(subject, fromRev, count);
            } catch (const std::exception& e) {
                error = MivSvnDataManager::makeError(QString::fromUtf8(e.what()));
            }
        }
        // What arrived before a failure is listed too.
        receiver->endLoad();
        // Posted after endLoad(), which waits for the GUI thread to take the last entries, so
        // loadEnded() counts the complete page.
        MivExec::runOnMainThreadAsync([self, load, error, related] {
            if (self)
                self->loadEnded(load, error, related);
        });
    });
}

void MivSvnLogsWindowController::receive(quint64 load, QList<MivSvnLogEntry> entries)
{
    if (load != m_load || entries.isEmpty())
        return;
    // Entries come newest first, so the last one holds the lowest revision so far, the point from
    // which next100() continues.
    m_currentMinRev = entries.constLast().data.revision;
    m_receivedInLoad += int(entries.size());
    m_received.append(std::move(entries));
    // A running timer isn't restarted: with batches arriving faster than the interval, restarting
    // would put the flush off until they stop.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void MivSvnLogsWindowController::flushReceived()
{
    m_flushTimer.stop();
    if (m_received.isEmpty())
        return;
    // Until the user sets a range, the fields span every entry received.
    if (!m_userDates) {
        QDateTime from = m_fromDateValue;
        QDateTime to = m_toDateValue;
        for (const MivSvnLogEntry& entry : std::as_const(m_received)) {
            if (!entry.entryDate.isValid())
                continue;
            if (!from.isValid() || from > entry.entryDate)
                from = entry.entryDate;
            if (!to.isValid() || to < entry.entryDate)
                to = entry.entryDate;
        }
        if (from != m_fromDateValue || to != m_toDateValue)
            setDates(from, to);
    }
    m_model->append(std::exchange(m_received, {}));
}

// Closes a load on the GUI thread and decides whether Next has anything to fetch. With 100 of 100
// entries received and 501 as the lowest revision, 500 >= 1 holds and Next is enabled; 40 of 100
// end the history, and so does a lowest revision of 400 when m_toRev is 400, since 399 >= 400
// fails.
void MivSvnLogsWindowController::loadEnded(quint64 load, const plat::Error& error, const QString& relatedPath)
{
    // A load that was replaced or closed may end in an error just because it was told to stop.
    // That error isn't shown, and the state of a newer load is left alone.
    if (load != m_load || !m_receiver->isCurrent(load))
        return;
    flushReceived();
    m_loading = false;
    if (!relatedPath.isEmpty() && m_relatedPath.isEmpty()) {
        m_relatedPath = relatedPath;
        applyRelatedFilter();
    }
    // A short page is the end of the history; below the stored last
    // revision, or at revision 0, there is nothing to ask for.
    m_more = m_receivedInLoad >= m_loadCount && m_currentMinRev - 1 >= std::max<qint64>(m_toRev, 1);
    updateButtons();
    if (!error.isNull()) {
        MIV_LOG_DEBUG(QStringLiteral("SVN log of %1 failed: %2").arg(subject(), error.localizedDescription()));
        MivErrorPresenter::presentAsyncError(error, false);
    }
}

void MivSvnLogsWindowController::next100()
{
    if (m_loading || !m_more)
        return;
    // A lowest revision of 501 asks for 500 downwards, so the last entry isn't fetched again.
    // m_more guarantees an argument of at least 1, so it can't turn into the -1 that refreshData()
    // passes for a fresh start.
    reloadFromRev(m_currentMinRev - 1, kPageSize);
}

void MivSvnLogsWindowController::dateChanged()
{
    m_userDates = true;
    // Changing one field takes over both: the other end, so far only following the entries,
    // becomes part of the filter too. The fields hold local time, hence the conversion.
    m_fromDateValue = m_fromDate->dateTime().toUTC();
    m_toDateValue = m_toDate->dateTime().toUTC();
    m_model->setDateRange(m_fromDateValue, m_toDateValue);
}

void MivSvnLogsWindowController::optionChanged(QCheckBox* box, const char* key)
{
    // Stored before the reload as 1 or 0, the form storedInteger() reads when the controls are
    // next built.
    if (const auto context = MivContext::context())
        context->setDictObject(QVariant(qint64(box->isChecked() ? 1 : 0)), QLatin1String(key));
    refreshData();
}

void MivSvnLogsWindowController::showChosen()
{
    const std::optional<MivSvnLogEntry> chosen = selectedData();
    // The whole message, as plain text; the table shows its first line.
    m_messageText->setPlainText(chosen ? chosen->data.message : QString());
    m_paths->setPaths(chosen ? chosen->data.changedPaths : QList<MivSvnLogsData::ChangedPath>());
    updateButtons();
}

// Returns a copy, which stays valid when a reload empties the model. selectedRows() promises no
// order, so the smallest row is searched for.
std::optional<MivSvnLogEntry> MivSvnLogsWindowController::selectedData() const
{
    if (!m_mainTable)
        return std::nullopt;
    const QModelIndexList rows = m_mainTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    int first = rows.constFirst().row();
    for (const QModelIndex& index : rows)
        first = std::min(first, index.row());
    if (first < 0 || first >= m_model->rowCount())
        return std::nullopt;
    return m_model->entryAt(first);
}

void MivSvnLogsWindowController::updateButtons()
{
    if (!m_next)
        return;
    m_next->setEnabled(!m_loading && m_more);
    m_ok->setEnabled(validate());
}

bool MivSvnLogsWindowController::validate() { return !m_selectMode || selectedData().has_value(); }

void MivSvnLogsWindowController::detach()
{
    // Closing comes first, so a running load is told to stop and delivers nothing more. The
    // comparison below leaves a delegate set by someone else in place, and lets the destructor
    // call this again after closeData() without effect.
    m_receiver->close();
    const auto client = m_manager ? m_manager->svnClient() : nullptr;
    if (client && client->delegate() == m_receiver)
        client->setDelegate(nullptr);
}

void MivSvnLogsWindowController::closeData()
{
    detach();
    // The log may have been read while the working copy changed.
    const void* sender = this;
    // The post runs later, when this object may be gone, so the lambda holds a plain address that
    // serves as the sender's identity and isn't dereferenced here.
    MivExec::runAsyncOnMainThread(
        [sender] { plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableNeedRefresh), sender); });
}
