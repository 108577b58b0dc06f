#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace plat {

class Process;

// The desktop's applications, as freedesktop.org desktop entries describe
// them, read through GIO. Stands in for application bundles: listing the
// applications that open a type of file, opening files with one of them,
// and starting a user's tool that is a desktop entry.
//
// GIO reads the entries once per process (the folders of XDG_DATA_HOME and
// XDG_DATA_DIRS as they are at its first use) and answers which
// applications open a type from each folder's "mimeinfo.cache", not from the
// entries' MimeType keys. Any thread.
class Applications
{
public:
    struct Info
    {
        QString desktopFile; // the entry's absolute path
        QString id;          // "name.desktop", as GIO names it
        QString name;        // for the current locale
        QString iconName;    // a theme name or an absolute path; may be empty
    };

    // True for paths that name a desktop entry: the file name ends in ".desktop".
    static bool isDesktopEntryPath(const QString& path);

    // The applications that open files of the MIME type or one of its
    // parent types, the desktop's default first. Entries GIO cannot use
    // (malformed, not an application, their program not installed) are
    // left out.
    static QList<Info> forContentType(const QString& mimeType);

    // The application a desktop entry file describes; nothing when GIO
    // cannot use it.
    static std::optional<Info> info(const QString& desktopFile);

    // Opens the URLs (encoded, "file://..." for local files) with the
    // application, as the desktop does: GIO expands its Exec line, starts it
    // and reaps it. A failure answers false with the reason.
    static bool openUrls(const QString& desktopFile, const QStringList& urls, Error* error);

    // --- Tools ---
    // A user's tool passes parameters that need not be files, so its
    // command line is expanded here and started as our own Process:
    // %f %u one parameter, %F %U all of them, %i "--icon" and the icon, %c
    // the name, %k the entry's path, %% a percent sign; deprecated and
    // unknown codes are dropped. An Exec with %f or %u but neither %F nor %U
    // runs once per parameter. The Exec value is split by GLib's shell
    // quoting rules, as GIO splits it; parameters are never split or
    // expanded again. A text that is no key file, or whose entry names no
    // program, is kFileErrorDomain 259. Neither the program nor TryExec is
    // looked up here.
    static bool commandLines(const QByteArray& entryText, const QString& entryPath, const QStringList& parameters,
                             QList<QStringList>* result, Error* error);

    // Reads the entry, checks Type and TryExec, finds the program along PATH,
    // wraps it in a terminal when Terminal is true, and answers one process
    // per command line, not yet started (the entry's Path as working
    // folder). A missing or unreadable file gives the reading error
    // (kFileErrorDomain 260/257); a program or TryExec that is not there
    // POSIX ENOENT; a malformed entry kFileErrorDomain 259.
    static std::vector<std::shared_ptr<Process>> prepareProcesses(const QString& desktopFile,
                                                                  const QStringList& parameters, Error* error);
    // prepareProcesses, then starts them in turn; answers those that started
    // (a failure stops the rest and sets the error).
    static std::vector<std::shared_ptr<Process>> launch(const QString& desktopFile, const QStringList& parameters,
                                                       Error* error);
};

} // namespace plat
