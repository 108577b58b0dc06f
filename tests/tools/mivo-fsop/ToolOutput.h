#pragma once

#include "FileData/MivFileData.h"

#include <QList>
#include <QString>

// What every mivo-fsop command writes: lines on standard output, errors on
// standard error, and folder listings in one form the tests read.
namespace fsop {

// The line and a newline on standard output, flushed: a test reads it while
// the command may still be running.
void print(const QString& line);
// "error: MESSAGE" on standard error; the command's exit status, 1.
int fail(const QString& message);
// One line per child sorted by name: "KIND SIZE MODE OWNER DATE NAME", with
// KIND "file", "folder", "link-file" or "link-folder" and "-" for what the
// server did not say.
void printListing(const QList<MivFileDataPtr>& children);

} // namespace fsop
