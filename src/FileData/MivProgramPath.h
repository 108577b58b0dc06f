#pragma once

#include <QString>

#include <optional>

// How a user tool's path names its program. The path is the tool author's
// text: a file there is the program whatever its name holds; a path written
// as one quoted shell word ("'/media/usb/a;b'", as the Tools pane's chooser
// writes a picked path that needs it) is the file that word reads as,
// there or not; anything else is command text for the shell ("~/bin/x",
// "$HOME/bin/x", "make -C ~/src").
class MivProgramPath
{
public:
    MivProgramPath() = delete;

    // The file the path names, or nothing when it is command text.
    static std::optional<QString> file(const QString& path);
    // A picked file's path as a tool's path: as it is when the shell reads
    // it back as itself, else as one single-quoted word, which file() reads
    // back, so that it never becomes command text, also once the file is
    // gone.
    static QString quoted(const QString& file);
};
