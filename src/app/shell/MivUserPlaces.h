#pragma once

#include <QList>
#include <QString>

#include <functional>

// The folders a Linux desktop gives the user (xdg-user-dirs), in one table
// for the Go menu and the sidebar's icons. A place with a menu tag is a Go
// menu entry; the others only give icons.
class MivUserPlaces
{
public:
    struct Place
    {
        // The Go menu entry's tag; 0 for a place that is not in the menu.
        int tag;
        const char* title;
        // The folder where this user's desktop keeps it (may not exist).
        std::function<QString()> folder;
        // The folder passes through the settings' file-system mapping.
        bool realPath;
        // Its freedesktop icon theme name.
        const char* icon;
        // The English last path component that marks a folder of this kind
        // anywhere (another volume's "Pictures"), empty for none.
        const char* suffix;
    };

    static const QList<Place>& places();
    // The icon of a folder that is one of the user's places, by its path
    // (the place's own folder, else a folder named by its suffix; "Movies"
    // only when titled so, as a place titled otherwise is not the
    // videos folder); empty when none.
    static QString iconNameForFolder(const QString& path, const QString& title);
};
