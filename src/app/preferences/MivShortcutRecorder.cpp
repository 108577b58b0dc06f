/*
 * Arms a field to take the next key stroke, whichever widget has the focus, and turns it into a
 * stored value. Strokes enter through the application filter, pass takeKey, which sorts out
 * modifiers and keys without a code, and end in recordStroke, which clears, cancels, refuses, asks
 * or stores. The static recording pointer and the installed filter belong together: whoever
 * changes one must change the other. Alerts answer later through a callback, and until then the
 * filter lets events pass while recording stays armed.
 */
#include "app/preferences/MivShortcutRecorder.h"

#include "app/alerts/MivAlert.h"
#include "app/shell/MivApplication.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <iterator>

namespace {

using Key = plat::KeyCodeAdapter;

// Pressed alone, these make no stroke: takeKey only shows them and waits for the key that
// completes the combination.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

// Ctrl+W and Ctrl+Q close and quit: a recorder that checks lets them
// through to the application instead of taking them.
bool isByPassStroke(const plat::VirtualKeyStroke& stroke)
{
    constexpr quint16 kW = 13;
    constexpr quint16 kQ = 12;
    // Equality, not a mask test: Ctrl+Shift+W is not let through and goes on to be recorded like
    // other strokes.
    return (stroke.keyCode == kW || stroke.keyCode == kQ) && stroke.modifierFlags == Key::kCommandKeyMask;
}

bool holdsStroke(const QKeySequence& sequence, const plat::VirtualKeyStroke& stroke)
{
    // An empty sequence or one of several strokes cannot equal a single recorded stroke.
    if (sequence.count() != 1)
        return false;
    const QKeyCombination combination = sequence[0];
    const int key = combination.key();
    const auto own = Key::fromQt(key, combination.keyboardModifiers());
    if (!own || own->keyCode != stroke.keyCode)
        return false;
    const quint64 mask = own->modifierFlags & Key::kModifierMask;
    // A shifted symbol ("@" of the 2 key) is typed with Shift, as an
    // upper-case key equivalent is.
    const bool shiftedSymbol = key < 0x80 && Key::qtKey(own->keyCode) != key;
    // For Ctrl+@ the key code is that of the 2 key, and qtKey gives back 2, not @. Shift is
    // therefore added to the item's mask, and the typed Ctrl+Shift+2 matches. A key that maps back
    // to itself needs exactly the modifiers it lists.
    if (shiftedSymbol)
        return (mask | Key::kShiftKeyMask) == stroke.modifierFlags;
    return mask == stroke.modifierFlags;
}

// Depth first, and the first match wins. Only separators are skipped, so a disabled or hidden item
// still blocks its combination.
QAction* conflictIn(const QList<QAction*>& items, const plat::VirtualKeyStroke& stroke)
{
    for (QAction* item : items) {
        if (item->isSeparator())
            continue;
        if (QMenu* menu = item->menu()) {
            if (QAction* found = conflictIn(menu->actions(), stroke))
                return found;
        }
        // A const list: a loop over the temporary would copy it to detach.
        const QList<QKeySequence> keys = item->shortcuts();
        for (const QKeySequence& sequence : keys) {
            if (holdsStroke(sequence, stroke))
                return item;
        }
    }
    return nullptr;
}

} // namespace

MivShortcutRecorder::MivShortcutRecorder(QWidget* parent)
    : QWidget(parent)
{
    // The table or field around it keeps the focus; strokes arrive through
    // the application filter while recording.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

MivShortcutRecorder::~MivShortcutRecorder()
{
    // Unlike stopRecording, this sends no recordingChanged: listeners are not told when a recorder
    // is destroyed while armed.
    if (s_recording == this) {
        s_recording = nullptr;
        qApp->removeEventFilter(this);
    }
}

void MivShortcutRecorder::setShortcutValue(const std::optional<MivToolShortcut>& value)
{
    m_value = value;
    // A negative key code means no shortcut. It is stored as none, so hasShownKey answers false
    // and no clear control is offered.
    if (m_value && m_value->keyCode < 0)
        m_value.reset();
    if (m_value)
        m_value->modifierFlags &= Key::kModifierMask;
    update();
    // Comes last and passes the normalised value, so shortcutValue already agrees with it. The
    // handler also runs when the new value equals the old one.
    if (m_changeHandler)
        m_changeHandler(m_value);
}

bool MivShortcutRecorder::startRecording()
{
    if (!isEnabled())
        return false;
    if (isRecording())
        return true;
    // The other recorder has to stop before the pointer is overwritten: afterwards its isRecording
    // would be false, stopRecording would return at once, and its filter would stay installed.
    if (MivShortcutRecorder* other = s_recording)
        other->stopRecording();
    s_recording = this;
    m_placeholder.clear();
    qApp->installEventFilter(this);
    update();
    Q_EMIT recordingChanged(true);
    return true;
}

void MivShortcutRecorder::stopRecording()
{
    // One recording can be ended from several places, such as a slot and then recordStroke; the
    // signal goes out for the first only.
    if (!isRecording())
        return;
    // Cleared before the signal, so a slot that asks isRecording gets false and a nested stop
    // returns at once.
    s_recording = nullptr;
    qApp->removeEventFilter(this);
    m_placeholder.clear();
    update();
    Q_EMIT recordingChanged(false);
}

QMenuBar* MivShortcutRecorder::menuBar() const
{
    // A guarded pointer: when a bar that was set is destroyed, the main window's bar is used
    // again.
    if (m_menuBar)
        return m_menuBar;
    // menuWidget, not menuBar: asking never makes a bar.
    auto* window = qobject_cast<QMainWindow*>(MivApplication::mainWindow());
    return window ? qobject_cast<QMenuBar*>(window->menuWidget()) : nullptr;
}

QString MivShortcutRecorder::shownText() const { return isRecording() ? m_placeholder : restingText(); }

QString MivShortcutRecorder::restingText() const { return m_value ? displayText(*m_value) : QString(); }

QString MivShortcutRecorder::displayText(const MivToolShortcut& shortcut)
{
    // Key codes have 16 bits. Without this check the cast below would cut a larger value down to
    // another key: 65537 would become 1.
    if (shortcut.keyCode < 0 || shortcut.keyCode > 0xFFFF)
        return QString();
    return Key::keySequence(plat::VirtualKeyStroke{quint16(shortcut.keyCode), shortcut.modifierFlags})
        .toString(QKeySequence::NativeText);
}

QString MivShortcutRecorder::modifiersText(quint64 modifierFlags)
{
    // The menus' order and names.
    const std::pair<quint64, const char*> names[] = {
        {Key::kCommandKeyMask, "Ctrl"},
        {Key::kOptionKeyMask, "Alt"},
        {Key::kShiftKeyMask, "Shift"},
        {Key::kControlKeyMask, "Meta"},
    };
    QString text;
    // The order is the table's, not that of pressing: Shift held first and then Ctrl still gives
    // "Ctrl+Shift+". The trailing plus leaves room for the key to come.
    for (const auto& [mask, name] : names) {
        if (modifierFlags & mask)
            text += QCoreApplication::translate("QShortcut", name) + QLatin1Char('+');
    }
    return text;
}

bool MivShortcutRecorder::isFunctionKey(quint16 keyCode)
{
    static constexpr quint16 kFunctionKeys[] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                                103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    return std::find(std::begin(kFunctionKeys), std::end(kFunctionKeys), keyCode) != std::end(kFunctionKeys);
}

bool MivShortcutRecorder::isValidCombination(const plat::VirtualKeyStroke& stroke)
{
    if (isFunctionKey(stroke.keyCode))
        return true;
    if (stroke.modifierFlags & (Key::kCommandKeyMask | Key::kControlKeyMask))
        return true;
    // Option is Alt here. Alt+K and Shift+K are refused and Alt+Space is accepted; Ctrl+Alt+K was
    // already accepted above for its Ctrl.
    if (stroke.modifierFlags & Key::kOptionKeyMask)
        return stroke.keyCode == Key::Space;
    return false;
}

QAction* MivShortcutRecorder::conflictingMenuItem(const QMenuBar* menuBar, const plat::VirtualKeyStroke& stroke)
{
    return menuBar ? conflictIn(menuBar->actions(), stroke) : nullptr;
}

// Sees the events of the whole application while recording, so it answers true only for what it
// takes; a true answer keeps the event from its receiver.
bool MivShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (!isRecording() || m_alertShown)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Claiming the override keeps menu keys from firing: the key press
        // comes here instead.
        auto* key = static_cast<QKeyEvent*>(event);
        const auto stroke = Key::fromQt(key->key(), key->modifiers());
        if (stroke && checkByPass() && isByPassStroke(*stroke)) {
            // The override is left unclaimed, so the application's own shortcut can still fire.
            // The key press that may follow finds recording over and passes as well.
            stopRecording();
            return false;
        }
        event->accept();
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A key reaches the window first and then its widget: taken once.
        if (!watched->isWidgetType())
            return false;
        return takeKey(static_cast<QKeyEvent*>(event));
    case QEvent::WindowDeactivate:
        if (watched == window() && !activatesOwnDialog())
            stopRecording();
        return false;
    default:
        return false;
    }
}

bool MivShortcutRecorder::activatesOwnDialog() const
{
    // The window system tells activation late: the conflict alert may be
    // closed by the time its window's activation arrives here.
    const QWidget* active = QApplication::activeWindow();
    // Counts only another window whose parent widget lies in the recorder's window. When a
    // different program comes to the front there is no active window here, the answer is false,
    // and recording ends.
    return active && active != window() && active->parentWidget() && active->parentWidget()->window() == window();
}

bool MivShortcutRecorder::takeKey(QKeyEvent* event)
{
    event->accept();
    if (isModifierKey(event->key())) {
        // Runs on press and release alike, so the text follows the keys held: pressing Ctrl shows
        // "Ctrl+", letting it go empties the field.
        setPlaceholder(modifiersText(Key::modifierFlags(event->modifiers())));
        return true;
    }
    // Only a press records. The release is still taken, so the focused widget does not see it
    // while recording goes on.
    if (event->type() != QEvent::KeyPress)
        return true;
    const auto stroke = Key::fromQt(event->key(), event->modifiers());
    if (!stroke) {
        // A key without a code (a media key) cannot be stored.
        QApplication::beep();
        Q_EMIT beeped();
        return true;
    }
    // Covers a press that arrives without a shortcut override before it; false hands the key on.
    if (checkByPass() && isByPassStroke(*stroke)) {
        stopRecording();
        return false;
    }
    recordStroke(*stroke);
    return true;
}

void MivShortcutRecorder::recordStroke(const plat::VirtualKeyStroke& stroke)
{
    // Has to come before the validity check, which would refuse a bare Delete. Modifiers are not
    // looked at, so Ctrl+Delete clears too.
    if (reserveDelete() && (stroke.keyCode == Key::Delete || stroke.keyCode == Key::ForwardDelete)) {
        setShortcutValue(std::nullopt);
        stopRecording();
        return;
    }
    // Escape cancels with modifiers as well, so no combination containing it reaches the checks
    // below.
    if (stroke.keyCode == Key::Escape) {
        stopRecording();
        return;
    }
    // Recording stays armed after the beep, and the next stroke is tried afresh.
    if (checkValid() && !isValidCombination(stroke)) {
        QApplication::beep();
        Q_EMIT beeped();
        return;
    }
    // Masked as in setShortcutValue, so the holder lookup and the alert texts get the form that
    // will be stored.
    const MivToolShortcut value{stroke.keyCode, stroke.modifierFlags & Key::kModifierMask};
    // checkSystem: no desktop lets a program read its system-wide keys, so
    // there is nothing to refuse here.
    if (QAction* item = conflictingMenuItem(menuBar(), stroke)) {
        showConflict(displayText(value),
                     tr("This shortcut cannot be used because it is already used by the menu item \u2018%1\u2019.")
                         .arg(item->text()));
        return;
    }
    // Reached only when no menu item carries the combination: a menu item's key is refused
    // outright, a holder's can be moved.
    if (m_holderLookup) {
        if (const std::optional<Holder> holder = m_holderLookup(value)) {
            askToMove(value, *holder);
            return;
        }
    }
    // The value must be set before recording stops. MivShortcutEditor finishes on whichever report
    // comes first, and the other order would make it report no change.
    setShortcutValue(value);
    stopRecording();
}

void MivShortcutRecorder::askToMove(const MivToolShortcut& value, const Holder& holder)
{
    // From here the filter leaves keys to the alert and ignores the deactivation that its sheet
    // may cause.
    m_alertShown = true;
    auto* alert = new MivAlert;
    alert->setAlertStyle(MivAlert::Style::Warning);
    alert->setMessageText(tr("The key combination %1 is used by \u2018%2\u2019").arg(displayText(value), holder.title));
    alert->setInformativeText(
        tr("Do you want to move it here? \u2018%1\u2019 will then have no shortcut.").arg(holder.title));
    alert->addButtonWithTitle(tr("Move"));
    alert->addButtonWithTitle(tr("Cancel"));
    alert->setEscapeButton(1);
    // The answer comes after this method has returned. The recorder may be gone by then, hence the
    // guard, and holder refers to a local of recordStroke, hence the copy of its release function.
    QPointer<MivShortcutRecorder> self(this);
    alert->beginSheetModalForWindow(window(), [self, alert, value, release = holder.release](int answer) {
        alert->deleteLater();
        if (!self)
            return;
        self->m_alertShown = false;
        // Modifiers let go while the alert was up never reached takeKey, so their text would
        // otherwise remain.
        self->setPlaceholder(QString());
        // Kept: recording goes on, as after a refused combination.
        if (answer != MivAlert::kFirstButtonReturn)
            return;
        // The holder gives the combination up first, so the change handler runs when it is already
        // free.
        if (release)
            release();
        self->setShortcutValue(value);
        self->stopRecording();
    });
}

void MivShortcutRecorder::showConflict(const QString& combination, const QString& description)
{
    m_alertShown = true;
    auto* alert = new MivAlert;
    alert->setAlertStyle(MivAlert::Style::Critical);
    alert->setMessageText(tr("The key combination %1 cannot be used").arg(combination));
    alert->setInformativeText(description);
    alert->addButtonWithTitle(tr("OK"));
    QPointer<MivShortcutRecorder> self(this);
    alert->beginSheetModalForWindow(window(), [self, alert](int) {
        alert->deleteLater();
        if (!self)
            return;
        // There is no choice to weigh: however the alert is closed, the recorder listens for
        // another combination.
        self->m_alertShown = false;
        self->setPlaceholder(QString());
    });
}

void MivShortcutRecorder::setPlaceholder(const QString& placeholder)
{
    m_placeholder = placeholder;
    update();
}

QRect MivShortcutRecorder::controlRect() const
{
    // Wide enough for the cancel word, which is wider than the clear icon.
    const int wanted = isRecording() ? qMax(height(), fontMetrics().horizontalAdvance(cancelCaption()) + 8) : height();
    // At most a third, so the text keeps the rest: at rest a field 24 high and 200 wide gets a
    // control 24 wide, one 60 wide gets 20.
    const int side = qMin(wanted, width() / 3);
    return QRect(width() - side, 0, side, height());
}

QString MivShortcutRecorder::cancelCaption() const
{
    return tr("Esc");
}

QIcon MivShortcutRecorder::clearIcon()
{
    // The symbolic icon stands in when the theme lacks the first. Both can be missing; paintEvent
    // then draws a cross.
    return QIcon::fromTheme(QStringLiteral("edit-clear"), QIcon::fromTheme(QStringLiteral("edit-clear-symbolic")));
}

void MivShortcutRecorder::originalMouseDown(QMouseEvent* event) { QWidget::mousePressEvent(event); }

void MivShortcutRecorder::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || !isEditable() || event->button() != Qt::LeftButton) {
        originalMouseDown(event);
        return;
    }
    event->accept();
    const bool onControl = controlRect().contains(event->position().toPoint());
    if (isRecording()) {
        // A click elsewhere in the field while recording is taken but changes nothing.
        if (onControl)
            stopRecording();
    } else if (hasShownKey() && onControl) {
        setShortcutValue(std::nullopt);
    } else {
        // With no key to clear, the control area is part of the field, and a click there starts
        // recording too.
        startRecording();
    }
}

void MivShortcutRecorder::hideEvent(QHideEvent* event)
{
    // A closed window never keeps the keyboard.
    stopRecording();
    QWidget::hideEvent(event);
}

void MivShortcutRecorder::changeEvent(QEvent* event)
{
    // The event also arrives when a parent is disabled, and isEnabled already answers the new
    // state.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        stopRecording();
    QWidget::changeEvent(event);
}

QSize MivShortcutRecorder::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int height = metrics.height() + 8;
    // The height is added for the clear control, which at rest is as wide as the field is high.
    return QSize(metrics.horizontalAdvance(QStringLiteral("Ctrl+Alt+Shift+Meta+F12")) + height + 12, height);
}

QSize MivShortcutRecorder::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("Ctrl+Shift+F12")), metrics.height() + 4);
}

void MivShortcutRecorder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool recording = isRecording();
    const QPalette& colors = palette();
    // Half a pixel inwards, so the thin antialiased outline falls on whole pixels and is not cut
    // at the edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Recording draws the field pressed.
    painter.setPen(recording ? colors.color(QPalette::Highlight) : colors.color(QPalette::Mid));
    painter.setBrush(recording ? colors.color(QPalette::Button).darker(112) : colors.color(QPalette::Base));
    painter.drawRoundedRect(frame, 4, 4);

    const QPalette::ColorGroup group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    painter.setPen(colors.color(group, recording ? QPalette::ButtonText : QPalette::Text));
    const QString text = shownText();
    if (!isEditable()) {
        painter.drawText(rect(), Qt::AlignCenter, text);
        return;
    }
    // The same rectangle that mousePressEvent tests, so the drawn control and the clickable one
    // agree.
    const QRect control = controlRect();
    const QRect shortcutArea(0, 0, control.left(), height());
    painter.drawText(shortcutArea.adjusted(4, 0, 0, 0), Qt::AlignCenter, text);
    if (recording) {
        painter.drawText(control, Qt::AlignCenter, cancelCaption());
    } else if (hasShownKey()) {
        // Leaves 4 pixels on each side but never goes below 8: a control of 24 gives an icon of
        // 16, one of 12 gives 8.
        const int side = qMax(8, qMin(control.width(), control.height()) - 8);
        const QRect iconArea(control.center().x() - side / 2 + 1, control.center().y() - side / 2 + 1, side, side);
        if (const QIcon icon = clearIcon(); !icon.isNull()) {
            icon.paint(&painter, iconArea, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        } else {
            // Without a theme: the cross that clear buttons draw.
            const QRect cross = iconArea.adjusted(side / 4, side / 4, -side / 4, -side / 4);
            painter.drawLine(cross.topLeft(), cross.bottomRight());
            painter.drawLine(cross.topRight(), cross.bottomLeft());
        }
    }
}
