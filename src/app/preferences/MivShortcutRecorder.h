#pragma once

#include "app/tools/MivToolShortcut.h"
#include "platform/KeyCodeAdapter.h"

#include <QMenuBar>
#include <QPointer>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QKeyEvent;

// Records one key combination: a click (or startRecording) arms it, the next
// stroke becomes its value. While it records, an application event filter
// takes every key before menus and widgets see it (it claims the shortcut
// override), so a menu key is recorded instead of firing. Escape ends
// without a change and is never recorded; a combination that a main-menu
// item already carries, that item's own included, is refused with an alert
// naming the item and recording goes on; one that another command holds (a
// holder the owner names, see setHolderLookup) is taken only when the user
// agrees to move it, and the holder is left without it. Four hooks, all on
// here, decide the rest: Delete and Forward Delete clear the value, Ctrl+W
// and Ctrl+Q end recording and reach the application, invalid combinations
// beep, and system-wide keys would be refused (no desktop lets a program
// read its list, so that check refuses nothing). At most one recorder
// records at a time; it stops when its window stops being active, hides or
// goes away.
// GUI thread only.
class MivShortcutRecorder : public QWidget
{
    Q_OBJECT

public:
    // Runs whenever the value is set, also to none.
    using ChangeHandler = std::function<void(const std::optional<MivToolShortcut>& value)>;
    // A command outside the menus that holds a combination: its name as the
    // user knows it, and what takes the combination from it.
    struct Holder
    {
        QString title;
        std::function<void()> release;
    };
    using HolderLookup = std::function<std::optional<Holder>(const MivToolShortcut& value)>;

    explicit MivShortcutRecorder(QWidget* parent = nullptr);
    ~MivShortcutRecorder() override;

    std::optional<MivToolShortcut> shortcutValue() const { return m_value; }
    // Stores the value (modifiers outside the four masks dropped) and tells
    // the change handler.
    void setShortcutValue(const std::optional<MivToolShortcut>& value);
    void setChangeHandler(ChangeHandler handler) { m_changeHandler = std::move(handler); }

    bool isRecording() const { return s_recording == this; }
    // Stops any other recorder first; a disabled recorder does not start.
    bool startRecording();
    void stopRecording();
    static MivShortcutRecorder* recordingRecorder() { return s_recording; }

    // Who else holds a combination (none by default): asked after the menus.
    void setHolderLookup(HolderLookup lookup) { m_holderLookup = std::move(lookup); }

    // The menu bar whose keys cannot be taken; by default the main window's.
    void setMenuBar(QMenuBar* menuBar) { m_menuBar = menuBar; }
    QMenuBar* menuBar() const;

    // What the field shows now: the held modifiers while recording, else the
    // value's text (see restingText).
    QString shownText() const;
    // The control at the right: while recording the word that says which
    // key cancels ("Esc"); else, with a key to clear, the theme's clear icon.
    QString cancelCaption() const;
    static QIcon clearIcon();

    // A value's text as the menus show the key, e.g. "Ctrl+Shift+N"; empty
    // for a key code without a key.
    static QString displayText(const MivToolShortcut& shortcut);
    // The modifiers as the menus show them, e.g. "Ctrl+Alt+".
    static QString modifiersText(quint64 modifierFlags);
    // Function keys with any modifiers; any other key with Command or
    // Control; Option (without those) only with Space.
    static bool isValidCombination(const plat::VirtualKeyStroke& stroke);
    static bool isFunctionKey(quint16 keyCode);
    // The first item, submenus before their item, whose key is that
    // combination; a shifted symbol ("@", Ctrl+@) counts as its key with
    // Shift. Null when none.
    static QAction* conflictingMenuItem(const QMenuBar* menuBar, const plat::VirtualKeyStroke& stroke);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // An invalid combination was refused (the beep).
    void beeped();
    void recordingChanged(bool recording);

protected:
    // The hooks: a subclass answers false to switch a check off.
    virtual bool reserveDelete() const { return true; }
    virtual bool checkByPass() const { return true; }
    virtual bool checkValid() const { return true; }
    virtual bool checkSystem() const { return true; }

    // Whether the field reacts to clicks and shows its control.
    virtual bool isEditable() const { return true; }
    // The text when not recording: the value's.
    virtual QString restingText() const;
    // Whether there is a key to show (and so to clear).
    virtual bool hasShownKey() const { return m_value.has_value(); }

    // The area of the clear/cancel control, at the right.
    QRect controlRect() const;
    // The plain handling: the click goes on to the views below.
    void originalMouseDown(QMouseEvent* event);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Answers whether the event is taken from the application.
    bool takeKey(QKeyEvent* event);
    // Whether the window now active is a dialog of the recorder's window.
    bool activatesOwnDialog() const;
    void recordStroke(const plat::VirtualKeyStroke& stroke);
    void showConflict(const QString& combination, const QString& description);
    // Asks whether the holder gives the combination up; yes makes it the value.
    void askToMove(const MivToolShortcut& value, const Holder& holder);
    void setPlaceholder(const QString& placeholder);

    static inline QPointer<MivShortcutRecorder> s_recording;

    std::optional<MivToolShortcut> m_value;
    ChangeHandler m_changeHandler;
    HolderLookup m_holderLookup;
    QPointer<QMenuBar> m_menuBar;
    QString m_placeholder;
    // While the conflict alert is up, keys and focus changes are the alert's.
    bool m_alertShown = false;
};
