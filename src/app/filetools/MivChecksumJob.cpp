/*
 * Computes the checksums of selected items, or checks listed ones against a folder, and hands the
 * results over in batches. run() follows one of the two paths, and both use checksumOf(), whose
 * reading routine calls back into progress() and processError(). Their output gathers in m_pending
 * under m_mutex until take() removes it. The row count, last percentage and error flag are used
 * without the lock, so they belong to the side that runs the job. Setting m_abort stops the loops
 * before their next item.
 */
#include "app/filetools/MivChecksumJob.h"

#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "FileData/IMivCopyFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileUtils.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "FileData/Transfer/MivFileSyncDataReader.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QCoreApplication>

#include <vector>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivChecksumWindowController", text); }

} // namespace

MivChecksumJob::MivChecksumJob(bool verify, int tag)
    : m_verify(verify)
    , m_tag(tag)
{
}

std::shared_ptr<MivChecksumJob> MivChecksumJob::makeCalculation(const QList<MivFileDataPtr>& items, int tag)
{
    std::shared_ptr<MivChecksumJob> job(new MivChecksumJob(false, tag));
    job->m_items = items;
    return job;
}

std::shared_ptr<MivChecksumJob> MivChecksumJob::makeVerification(const MivFileDataPtr& folder,
                                                                 const QList<MivChecksumRow>& rows, int tag)
{
    std::shared_ptr<MivChecksumJob> job(new MivChecksumJob(true, tag));
    job->m_folder = folder;
    job->m_rows = rows;
    return job;
}

QString MivChecksumJob::calculatingText() { return tr("<-- Calculating ... -->"); }
QString MivChecksumJob::noChecksumText() { return QStringLiteral("---"); }
QString MivChecksumJob::okText() { return tr("CRC OK"); }
QString MivChecksumJob::wrongText() { return tr("Wrong CRC"); }
QString MivChecksumJob::notFoundText() { return tr("File not found"); }

void MivChecksumJob::run()
{
    if (m_verify)
        verifyRows();
    else
        calculate();
}

MivChecksumJob::Batch MivChecksumJob::take()
{
    plat::MutexLock lock(m_mutex);
    Batch batch = std::move(m_pending);
    // A moved-from batch need not be empty, so it is reset; otherwise old changes could be
    // delivered twice. The current row is carried over, so a batch without news still names the
    // row being worked on.
    m_pending = Batch();
    m_pending.current = batch.current;
    return batch;
}

// --- Calculation ---

void MivChecksumJob::calculate()
{
    // One context serves the whole run and is closed once at the end.
    const MivCopyContextPtr context = MivCopyContext::create();
    MivFileDataPtr last;
    // Depth lives on a stack of listings, not the call stack.
    struct Level
    {
        QList<MivFileDataPtr> items;
        qsizetype next = 0;
    };
    std::vector<Level> stack;
    for (const MivFileDataPtr& top : m_items) {
        if (m_abort.load())
            break;
        if (!top || top->isUpFolderData() || !dynamic_cast<IMivCopyFile*>(top.get()))
            continue;
        // Closing the context needs an item to call. If none was accepted this stays null, the
        // cast at the end gives null too, and nothing is closed.
        last = top;
        // The selected item forms a level of its own, so a file and a folder go through the same
        // loop.
        stack.push_back({{top}, 0});
        bool first = true;
        while (!stack.empty() && !m_abort.load()) {
            Level& level = stack.back();
            if (level.next >= level.items.size()) {
                stack.pop_back();
                continue;
            }
            // The item is copied and the position advanced before children are pushed: the push
            // may move the stack's storage and leave the level reference dangling.
            const MivFileDataPtr item = level.items.at(level.next++);
            const bool isTop = first;
            first = false;
            if (!item || item->isUpFolderData())
                continue;
            if (item->folder()) {
                // A link met on the way is not entered: one to a folder above
                // would make the walk endless. A selected link is entered.
                if (!isTop && item->link())
                    continue;
                plat::Error error;
                QList<MivFileDataPtr> children =
                    item->listElements(true, MivFileUtils::virtualSortCriterion(), MivFileCallback(), &error);
                // A failed listing is only logged; the walk goes on with whatever was returned.
                if (error)
                    MIV_LOG_INFO(
                        QStringLiteral("Checksums: %1 not listed: %2").arg(item->pathKey(), error.description()));
                stack.push_back({std::move(children), 0});
                continue;
            }
            // Rows are numbered in the order they are added, across batches. The count is raised
            // before addRow(), which takes the count less one as the current row: the first file
            // is row 0 with a count of 1.
            const qsizetype row = m_rowCount++;
            addRow({item->pathKey(), QString(), calculatingText(), QString(), false});
            const QString checksum = checksumOf(item, row, context);
            setText(row, false, checksum.isEmpty() ? noChecksumText() : checksum);
        }
        stack.clear();
    }
    if (auto* copyFile = dynamic_cast<IMivCopyFile*>(last.get()))
        copyFile->closeContext(context);
}

// --- Verification ---

void MivChecksumJob::verifyRows()
{
    const MivCopyContextPtr context = MivCopyContext::create();
    for (qsizetype row = 0; row < m_rows.size() && !m_abort.load(); ++row) {
        {
            // Held for this assignment only, because setText() and the callbacks during the
            // checksum take the same mutex.
            plat::MutexLock lock(m_mutex);
            m_pending.current = row;
        }
        m_lastPercent = -1;
        // Stays the answer for a refused name, a child that could not be made and a file that does
        // not exist.
        QString outcome = notFoundText();
        // A listed name never reaches above the folder: an absolute name or
        // one with ".." is not looked for.
        const QStringList components = MivChecksumFile::relativeComponents(m_rows.at(row).name);
        MivFileDataPtr child = components.isEmpty() || !m_folder ? nullptr : m_folder;
        // The flag is true for each component but the last: "a/b/c" passes true for "a" and "b",
        // and false for "c".
        for (qsizetype i = 0; child && i < components.size(); ++i)
            child = child->createChild(components.at(i), i + 1 < components.size());
        auto* copyFile = dynamic_cast<IMivCopyFile*>(child.get());
        if (copyFile && copyFile->checkExistWithContext(context)) {
            const QString checksum = checksumOf(child, row, context);
            if (!checksum.isEmpty())
                outcome = MivChecksumFile::matches(checksum, m_rows.at(row).checksum) ? okText() : wrongText();
        }
        setText(row, true, outcome);
    }
    if (auto* copyFile = dynamic_cast<IMivCopyFile*>(m_folder.get()))
        copyFile->closeContext(context);
}

// --- One file ---

QString MivChecksumJob::checksumOf(const MivFileDataPtr& item, qsizetype row, const MivCopyContextPtr& context)
{
    m_lastPercent = -1;
    m_errorReported = false;
    // The routine hands this entry back with its callbacks, and rowOf() reads from it which row
    // they concern.
    const MivChecksumEntry entry = std::make_shared<QVariantMap>(QVariantMap{{QStringLiteral("row"), row}});
    QString checksum;
    // Caught here so that one failing file marks its row and the remaining files are still worked
    // on.
    try {
        checksum = MivFileUtils::calculateChecksumType(m_tag, item, context, entry, this);
    } catch (const std::exception& e) {
        MIV_LOG_ERROR(QStringLiteral("Checksum of %1 failed: %2").arg(item->pathKey(), QString::fromUtf8(e.what())));
        markError(row);
        return QString();
    }
    // An empty result may also follow an error already reported or an abort; neither needs another
    // message.
    if (checksum.isEmpty() && !m_errorReported && !m_abort.load()) {
        // The item could not be opened (a FIFO or a device is refused
        // there): the routine says nothing of it, the row tells why.
        MivFileSyncDataReader again(item, 1, context);
        plat::Error error = again.lastError();
        // The second reader exists only to learn the reason. Its error counts only if it is
        // closed; otherwise the general message below is used.
        if (!again.closed())
            error = plat::Error();
        if (!error)
            error = MivErrorPresenter::makeFileOperationErrorWithCode(
                -1, tr("\u201C%1\u201D cannot be read.").arg(item->name()));
        processError(error, entry);
    }
    return checksum;
}

qsizetype MivChecksumJob::rowOf(const MivChecksumEntry& entry)
{
    // A missing entry, or one without a row, gives -1, which the callbacks take as no row to
    // update.
    return entry ? entry->value(QStringLiteral("row"), -1).toLongLong() : -1;
}

void MivChecksumJob::progress(double value, bool withPercent, const MivChecksumEntry& forEntry)
{
    const qsizetype row = rowOf(forEntry);
    // Called before the row is checked, so the hook also hears of progress that belongs to no row
    // and gets -1 then.
    if (m_progressHook)
        m_progressHook(row);
    if (row < 0)
        return;
    // With this flag set the value is a number of bytes, shown as a size. Without it the value is
    // a fraction, so 0.427 is shown as 42 %.
    if (withPercent) {
        setText(row, m_verify, tr("<-- Loading data: %1 -->").arg(MivFileSizeFormatter::convertSize(qint64(value), 4)));
        return;
    }
    // Texts change once a percent, not once a buffer.
    const int percent = int(value * 100);
    // checksumOf() resets the last percentage to -1, so the 0 % of a new file still counts as a
    // change.
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    setText(row, m_verify, tr("<-- Loading data: %1 % -->").arg(percent));
}

void MivChecksumJob::processError(const plat::Error& error, const MivChecksumEntry& forEntry)
{
    const qsizetype row = rowOf(forEntry);
    if (row < 0)
        return;
    // Tells checksumOf() that the cause is known, so it does not open the item again to find one.
    m_errorReported = true;
    markError(row);
    setText(row, m_verify, tr("<-- Loading data error: %1 -->").arg(error.localizedDescription()));
}

// --- The batch ---

void MivChecksumJob::addRow(const MivChecksumRow& row)
{
    plat::MutexLock lock(m_mutex);
    m_pending.added.append(row);
    m_pending.current = m_rowCount - 1;
}

void MivChecksumJob::setText(qsizetype row, bool verifyColumn, const QString& text)
{
    plat::MutexLock lock(m_mutex);
    // Changes are kept by row, so of several texts for one column between two calls of take() only
    // the last is delivered.
    Change& change = m_pending.changed[row];
    (verifyColumn ? change.verify : change.checksum) = text;
}

void MivChecksumJob::markError(qsizetype row)
{
    plat::MutexLock lock(m_mutex);
    // Touches only the flag, so a text already waiting for the row is kept.
    m_pending.changed[row].error = true;
}
