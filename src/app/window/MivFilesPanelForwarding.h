#pragma once

#include <QString>

class IFilesViewDataSource;
class QWidget;

// Menu commands aimed at the focused file view reach the file panel behind
// it: the list view and the thumbnail view hand them to their data source
// (the panel); any other widget has none, and the command does nothing
// there. GUI thread.
class MivFilesPanelForwarding
{
public:
    MivFilesPanelForwarding() = delete;

    // The panel behind a file view; null for any other widget.
    static IFilesViewDataSource* resolveDataSource(const QWidget* view);
    // Runs the selection command ("selectAll:", "selectNone:", "invertSelection:",
    // "selectByExtension:", "selectGroup:", "unselectGroup:") or Go Inside
    // Archive ("goInsideArchive:") on the panel of the view, by default the
    // application's focus widget. Answers whether a panel got it; an
    // unknown command reaches nobody.
    static bool forward(const QString& action, QWidget* view = nullptr);
};
