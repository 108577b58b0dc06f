#pragma once

#include "FileData/IMivChecksumCalcDelegate.h"
#include "FileData/MivFileDataTypes.h"
#include "app/filetools/MivChecksumFile.h"
#include "platform/Mutex.h"

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// One row of the checksum window.
struct MivChecksumRow
{
    QString path;
    // Verification: the listed name, relative to the verified folder.
    QString name;
    QString checksum;
    QString verify;
    bool error = false;
};

// One run of the checksum window without the window: computes the
// checksum of every file below the given items (calculation), or checks
// listed files below a folder against their checksums (verification).
// run() works on the calling thread, a worker of the shared operation
// queue; the window collects what changed with take() a few times a second,
// so the GUI thread sees one batch however many buffers were read.
class MivChecksumJob : public IMivChecksumCalcDelegate
{
public:
    // What changed since the last take(): rows the calculation added (they
    // follow the rows the table already holds) and new texts of rows, by
    // row number; a later text of a row replaces an earlier one.
    struct Change
    {
        std::optional<QString> checksum;
        std::optional<QString> verify;
        bool error = false;
    };
    struct Batch
    {
        QList<MivChecksumRow> added;
        QMap<qsizetype, Change> changed;
        // The row being read, -1 before the first.
        qsizetype current = -1;
        bool isEmpty() const { return added.isEmpty() && changed.isEmpty(); }
    };

    static std::shared_ptr<MivChecksumJob> makeCalculation(const QList<MivFileDataPtr>& items, int tag);
    // The rows are those of the list, numbered from 0 in the table.
    static std::shared_ptr<MivChecksumJob> makeVerification(const MivFileDataPtr& folder,
                                                            const QList<MivChecksumRow>& rows, int tag);

    bool verifying() const { return m_verify; }
    int tag() const { return m_tag; }

    // The whole run; returns when it ended or was stopped.
    void run();
    // Any thread: the run stops before its next buffer.
    void stop() { m_abort.store(true); }
    bool stopped() const { return m_abort.load(); }
    Batch take();

    // Called on the run's thread after each buffer read (a test seam).
    void setProgressHook(std::function<void(qsizetype row)> hook) { m_progressHook = std::move(hook); }

    // The texts the rows show.
    static QString calculatingText();
    static QString noChecksumText();
    static QString okText();
    static QString wrongText();
    static QString notFoundText();

    // IMivChecksumCalcDelegate
    bool isAborted() override { return m_abort.load(); }
    void progress(double value, bool withPercent, const MivChecksumEntry& forEntry) override;
    void processError(const plat::Error& error, const MivChecksumEntry& forEntry) override;

private:
    MivChecksumJob(bool verify, int tag);

    void calculate();
    void verifyRows();
    // The file's checksum, or null.
    QString checksumOf(const MivFileDataPtr& item, qsizetype row, const MivCopyContextPtr& context);
    void addRow(const MivChecksumRow& row);
    void setText(qsizetype row, bool verifyColumn, const QString& text);
    void markError(qsizetype row);
    static qsizetype rowOf(const MivChecksumEntry& entry);

    const bool m_verify;
    const int m_tag;
    QList<MivFileDataPtr> m_items;
    MivFileDataPtr m_folder;
    QList<MivChecksumRow> m_rows;
    std::atomic<bool> m_abort{false};
    std::function<void(qsizetype)> m_progressHook;
    // The run's thread only.
    qsizetype m_rowCount = 0;
    int m_lastPercent = -1;
    bool m_errorReported = false;

    plat::Mutex m_mutex;
    Batch m_pending MIV_GUARDED_BY(m_mutex);
};
