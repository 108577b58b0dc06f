#pragma once

#include <QApplication>
#include <QPointer>

// The program's application object. Also the one place where the rest of
// the program finds the main window (Qt has no notion of one).
class MivApplication : public QApplication
{
    Q_OBJECT

public:
    MivApplication(int& argc, char** argv);
    ~MivApplication() override;

    // GUI thread. Null until start-up made the window, and after it went.
    static QWidget* mainWindow();
    static void setMainWindow(QWidget* window);

    // The product's version ("0.1") and build number; no application object needed.
    static QString versionString();
    static QString buildString();
    // The program's name as the user reads it.
    static QString displayName();

    // Names the running program for the desktop: its name, version and
    // desktop file. No display name is set: the window system would add it
    // to every window's title, so the main window would name the program
    // twice and small dialogs' titles would be cut off; each window says in
    // its own title what it needs to.
    static void applyIdentity();
};
