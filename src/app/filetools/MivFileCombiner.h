#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Error.h"

#include <QString>
#include <QStringList>

#include <functional>

// Joins the parts NAME.nnn of a folder into one item, from the chosen
// part's number on (NAME.003 starts at 3; NAME.001 or NAME.crc at 1) up to
// the first number missing, and checks the result against the check file
// NAME.crc when there is one: its size, and its SHA-512 taken as the bytes
// pass. The result is named by the check file when it gives a plain name,
// else NAME; it takes that name only once every part was read, so a cancel
// or a failure leaves an existing file of that name as it was. Without any
// part nothing is written (unless the check file describes an empty file).
// Runs on a worker.
class MivFileCombiner
{
public:
    static constexpr qint64 kChunkSize = 32768;

    struct Result
    {
        QString resultName;
        QStringList parts;
        qint64 written = 0;
        bool committed = false;
        bool cancelled = false;
        // A failure that ended the work (a part or the check file refused or
        // unreadable, the result not writable); null otherwise.
        plat::Error error;
        // The failed checks, one a line; empty when the result passed.
        QString errorMessage;
    };

    MivFileCombiner(MivFileDataPtr chosen, MivFileDataPtr folder);

    void setCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    void setPartStarted(std::function<void(const MivFileDataPtr&)> started) { m_partStarted = std::move(started); }

    Result run();

private:
    bool cancelled() const { return m_cancelled && m_cancelled(); }

    const MivFileDataPtr m_chosen;
    const MivFileDataPtr m_folder;
    std::function<bool()> m_cancelled;
    std::function<void(const MivFileDataPtr&)> m_partStarted;
};
