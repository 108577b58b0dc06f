#pragma once

#include "app/operations/MivSkippedEntries.h"

#include <QString>

// What an archive plug-in asks of the copy engine's worker while it unpacks.
class IDecompressHandler
{
public:
    virtual ~IDecompressHandler() = default;

    // True once the operation is cancelled; unpacking stops at the next entry.
    virtual bool cancelled() const = 0;
    virtual void updateStatusWithMessage(const QString& message, quint64 bytesCompleted) = 0;
    // An entry the plug-in did not write, and why; told to the user with the
    // operation's other left-out entries.
    virtual void entryLeftOut(MivSkippedEntries::Reason reason, const QString& name)
    {
        Q_UNUSED(reason);
        Q_UNUSED(name);
    }
    // Entries left out, told together.
    virtual void entriesLeftOut(const MivSkippedEntries& entries) { Q_UNUSED(entries); }
};
