#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// What the preferences window asks of each of its panes. A pane keeps no
// settings of its own: its controls show the settings when its view is made
// and write every change back at once. GUI thread.
class IMivPreferencePane
{
public:
    virtual ~IMivPreferencePane() = default;

    // The pane's class name; it names the pane and its toolbar item.
    virtual QString viewIdentifier() const = 0;
    // The toolbar item's image and its label.
    virtual QIcon toolbarItemImage() const = 0;
    virtual QString toolbarItemLabel() const = 0;
    // Sent each time the window is shown with this pane selected.
    virtual void viewDidAppear() = 0;
    // The pane's view; the window takes it as a child.
    virtual QWidget* view() = 0;
};
