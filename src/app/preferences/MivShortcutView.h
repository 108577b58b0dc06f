#pragma once

#include "app/preferences/MivShortcutRecorder.h"

#include <QString>

// The recorder of a row of the Shortcuts pane: it takes any key, with or
// without modifiers (Delete, Ctrl+W and Ctrl+Q too); only Escape and the
// main menu's keys are refused. While not editable it is plain text, and a
// click goes on to the table below (which selects the row). Without a
// value it shows the key of the row's menu item. GUI thread only.
class MivShortcutView : public MivShortcutRecorder
{
    Q_OBJECT

public:
    explicit MivShortcutView(QWidget* parent = nullptr);

    bool editable() const { return m_editable; }
    // A change ends recording.
    void setEditable(bool editable);

    // The menu item's present key as text, shown while there is no value.
    QString shortcutKeyEquivalent() const { return m_shortcutKeyEquivalent; }
    void setShortcutKeyEquivalent(const QString& text);

protected:
    bool reserveDelete() const override { return false; }
    bool checkByPass() const override { return false; }
    bool checkValid() const override { return false; }
    bool checkSystem() const override { return false; }

    bool isEditable() const override { return m_editable; }
    QString restingText() const override;
    bool hasShownKey() const override;

private:
    bool m_editable = true;
    QString m_shortcutKeyEquivalent;
};
