#pragma once

#include "ToolArguments.h"
#include "app/operations/ICopyFileProcessorCallback.h"

#include <QString>
#include <QVariant>

#include <memory>

class MivCopyFileStreamProcessor;
class MivLocalFileData;

// The copy of local paths (the form is described in main.cpp), and what the
// other commands share with it.
namespace fsop {

// Copies the file SRC through the stream copier, or the folder SRC whole
// through the local file operation into the folder DEST.
int localCopyCommand(const QString& from, const QString& to);

bool exists(const QString& path);
bool isFolder(const QString& path);
bool isLink(const QString& path);

std::shared_ptr<MivLocalFileData> localItem(const QString& path, bool withRefresh);

// The line in the file system's encoding, flushed: a test reads it while
// the command runs.
void printLine(const QString& line);

// Prints a line whenever another whole percent (or MiB, for an unknown
// size) has passed.
class ProgressPrinter : public ICopyFileProcessorCallback
{
public:
    std::weak_ptr<MivCopyFileStreamProcessor> copier;

    void callback(quint64, qint64) override;
    void progress(const QVariant&, const QVariant&, const QVariant&, const QVariant&) override {}

private:
    qint64 m_lastStep = -1;
};

} // namespace fsop
