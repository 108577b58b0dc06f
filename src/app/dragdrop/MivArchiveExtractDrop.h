#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

class QMimeData;

// Receiving entries dragged out of KDE's archive manager, which offers to
// extract them through its session-bus service: the drag names the
// service ("application/x-kde-ark-dndextract-service") and the object
// ("application/x-kde-ark-dndextract-path"); the drop calls its
// org.kde.ark.DndExtract.extractSelectedFilesTo with a local folder, and
// the archive manager writes the entries there itself. Only a local folder
// can take them, and the call does not tell when the files are complete:
// they appear in the folder through its change watching, as files any
// other program writes there.
//
// GUI thread; the call does not wait.
class MivArchiveExtractDrop
{
public:
    MivArchiveExtractDrop() = delete;

    // The service and object a drag names, as it names them.
    struct Request
    {
        QString service;
        QString objectPath;
    };

    static bool offers(const QMimeData* data);
    // What the drag names, when both are names the bus takes (a bus name, an
    // object path); none otherwise (logged). They come from another program.
    static std::optional<Request> requestOf(const QMimeData* data);

    // Asks the service to extract into the folder (a local path), without
    // waiting for its answer (a refusal is logged); false, logged, when the
    // drag names no usable service or object or the path cannot travel on
    // the bus.
    static bool extractTo(const QMimeData* data, const QString& folder);

    // The bus the service is asked on: the session bus unless tests set
    // another.
    static void setConnection(const QDBusConnection& connection);
    static void resetConnection();
};
