#pragma once

#include <QString>

#include <functional>
#include <memory>

class IMivDirectSaveSource;
class QMimeData;

// Receiving a file that another program offers to save where it is dropped
// (the X Direct Save protocol, the drag format "XdndDirectSave0"), as
// archive managers offer their entries. The file is saved into a folder the
// caller made for it; the caller hands it on as a dropped item, so it lands
// in the target folder through the ordinary drop and copy.
//
// The source answers the save request with "S" (saved), "F" (failed) or
// "E" (it cannot write there: the drop takes the file's bytes in the format
// "application/octet-stream" and writes them itself). The name the source
// proposes comes from outside: anything but one plain name is refused.
//
// GUI thread, during the drop (the drag's data is read then).
class MivDirectSaveDrop
{
public:
    MivDirectSaveDrop() = delete;

    using SourceProvider = std::function<std::unique_ptr<IMivDirectSaveSource>(const QMimeData* data)>;

    static QString format();
    static bool offers(const QMimeData* data);

    // Asks the source to save its file into the folder; the path of the
    // file then there, or empty (logged) when the source gave no usable
    // name, failed, or left no regular file or folder there.
    static QString receive(const QMimeData* data, const QString& folder, IMivDirectSaveSource& source);

    // The source of the drag with that data (on X11, the window the drag
    // came from); null when none can be reached.
    static std::unique_ptr<IMivDirectSaveSource> sourceFor(const QMimeData* data);
    // Tests stand in for the other program; an empty provider restores the
    // platform's.
    static void setSourceProvider(SourceProvider provider);
};
