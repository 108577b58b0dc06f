#pragma once

#include <QString>

// When Enter finds no application for a file that is an archive by its
// content (a zip named data.bin), the message names the command that goes
// inside it: Go Inside Archive with its menu key. The main menu installs
// the hint with the key its item has, again whenever the key changes.
class MivGoInsideHint
{
public:
    MivGoInsideHint() = delete;

    // The desktop opener adds the sentence from now on; keyText is the
    // item's key as the menu shows it (may be empty).
    static void install(const QString& keyText);
    static void uninstall();

    // The sentence for the file at path: empty unless an archive plug-in
    // recognises its content. Reads the file: never on the GUI thread.
    static QString textFor(const QString& path, const QString& keyText);
};
