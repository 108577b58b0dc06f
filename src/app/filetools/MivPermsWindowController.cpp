/*
 * Builds a modal dialog around a list of items and turns what the user sets there into a
 * MivPermsRequest. loadWindow creates the widgets, then didBuildControls fills them from the first
 * item. After that the check boxes and the octal field both write m_posix, each bringing the other
 * into step, while m_showing stops a text change made by the code from being read back as typing.
 * The account lists remember the index they started on, so request() can tell a picked entry from
 * an untouched one. Items are read here, not changed.
 */
#include "app/filetools/MivPermsWindowController.h"

#include "FileData/MivFileData.h"
#include "app/controls/MivNumericTextField.h"
#include "app/operations/MivFileManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// On a field's first focus, which selects its whole text when the window
// gives it, puts the insertion point at the start instead: digits typed
// then overwrite from the first one on. Owned by the field.
class CursorAtStartOnFocus : public QObject
{
public:
    explicit CursorAtStartOnFocus(QLineEdit* field)
        : QObject(field)
        , m_field(field)
    {
        field->installEventFilter(this);
    }

    // Returns false throughout, so the field still handles the event itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_field && event->type() == QEvent::FocusIn) {
            QPointer<QLineEdit> field(m_field);
            // An event filter runs before the field's own focus handling, which is what selects
            // the text. Queuing puts the deselect after it; a direct call here would be undone at
            // once.
            QMetaObject::invokeMethod(
                m_field,
                [field] {
                    if (field) {
                        field->deselect();
                        field->setCursorPosition(0);
                    }
                },
                Qt::QueuedConnection);
            // One use is enough: later focus changes keep the field's normal selection behaviour.
            m_field->removeEventFilter(this);
        }
        return false;
    }

private:
    QLineEdit* m_field;
};

// The marker of a pop-up entry that stands for the item's own owner or
// group when the list does not hold it: never applied.
constexpr int kUnlistedRole = Qt::UserRole + 1;

} // namespace

// The first item supplies the values shown. An empty list leaves m_data null, which the code
// filling the controls checks for.
MivPermsWindowController::MivPermsWindowController(const QList<MivFileDataPtr>& data, QObject* parent)
    : MivModalWindowController(parent)
    , m_sourceData(data)
{
    if (!m_sourceData.isEmpty())
        m_data = m_sourceData.first();
}

MivPermsWindowController::~MivPermsWindowController() = default;

void MivPermsWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Permissions"));
    auto* layout = new QVBoxLayout(window);
    if (m_data) {
        // tr() fills in %n before arg() fills in %1: three items, the first named "a", give "a and
        // 2 more".
        auto* name = new QLabel(m_sourceData.size() > 1
                                    ? tr("%1 and %n more", nullptr, int(m_sourceData.size() - 1)).arg(m_data->name())
                                    : m_data->name(),
                                window);
        name->setObjectName(QStringLiteral("nameLabel"));
        layout->addWidget(name);
    }

    auto* bits = new QGroupBox(tr("Permissions"), window);
    auto* grid = new QGridLayout(bits);
    const char* const columns[] = {QT_TR_NOOP("Read"), QT_TR_NOOP("Write"), QT_TR_NOOP("Execute")};
    const char* const rows[] = {QT_TR_NOOP("Owner"), QT_TR_NOOP("Group"), QT_TR_NOOP("Others")};
    const char* const names[] = {"ownerRead", "ownerWrite", "ownerExec",    "groupRead", "groupWrite",
                                 "groupExec", "othersRead", "oothersWrite", "othersExec"};
    for (int column = 0; column < 3; ++column)
        grid->addWidget(new QLabel(tr(columns[column]), bits), 0, column + 1);
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(tr(rows[row]), bits), row + 1, 0);
        for (int column = 0; column < 3; ++column) {
            // The index also fixes the bit, 0400 >> index: row 1, column 2 gives 5, the group's
            // execute bit 0010. Names, boxes and the loops over m_boxes all depend on this order.
            const int index = row * 3 + column;
            auto* box = new QCheckBox(bits);
            box->setObjectName(QLatin1String(names[index]));
            // clicked comes from user action and not from setChecked(), so updatePosix() can tick
            // boxes without re-entering applyState().
            connect(box, &QCheckBox::clicked, this, &MivPermsWindowController::applyState);
            grid->addWidget(box, row + 1, column + 1);
            m_boxes[size_t(index)] = box;
        }
    }
    layout->addWidget(bits);

    auto* form = new QFormLayout;
    m_octalText = new MivNumericTextField(window);
    m_octalText->setObjectName(QStringLiteral("octalText"));
    m_octalText->setMaximumWidth(60);
    form->addRow(tr("Octal:"), m_octalText);
    connect(m_octalText, &QLineEdit::textChanged, this, &MivPermsWindowController::controlTextDidChange);

    // Both widgets are made for each account. The list starts hidden and showAccounts() swaps it
    // in when there are titles to offer.
    const auto accountRow = [&](QComboBox*& select, QLineEdit*& field, const char* selectName, const char* fieldName) {
        auto* row = new QVBoxLayout;
        select = new QComboBox(window);
        select->setObjectName(QLatin1String(selectName));
        select->hide();
        field = new QLineEdit(window);
        field->setObjectName(QLatin1String(fieldName));
        field->setReadOnly(true);
        row->addWidget(select);
        row->addWidget(field);
        return row;
    };
    form->addRow(tr("Owner:"), accountRow(m_userSelect, m_userField, "userSelect", "userField"));
    form->addRow(tr("Group:"), accountRow(m_groupSelect, m_groupField, "groupSelect", "groupField"));

    m_applyButton = new QComboBox(window);
    m_applyButton->setObjectName(QStringLiteral("applyButton"));
    // The option travels as item data, so applyOption() depends neither on the row's position nor
    // on its translated text.
    m_applyButton->addItem(tr("Selected items"), 0);
    m_applyButton->addItem(tr("Selected files and all files inside folders"), 1);
    m_applyButton->addItem(tr("Selected folders and all folders inside them"), 2);
    m_applyButton->addItem(tr("Selected items and everything inside folders"), 3);
    form->addRow(tr("Apply to:"), m_applyButton);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(window);
    m_updateButton = buttons->addButton(tr("Update"), QDialogButtonBox::AcceptRole);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &MivPermsWindowController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivPermsWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivPermsWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    setModalRelative(true);
    m_octalText->setDefaultString(QStringLiteral("000"));
    m_octalText->setMaxDigits(3);
    m_octalText->setPadZeros(true);
    m_octalText->setRadix(8);
    {
        // Unblocked, this text would reach controlTextDidChange() and be stored as a typed value
        // of 0.
        const QSignalBlocker blocker(m_octalText);
        m_octalText->setText(QStringLiteral("000"));
    }
    // An item that reports no value leaves the boxes unticked and the field at 000.
    if (const std::optional<qint64> value = m_data ? m_data->posix() : std::nullopt)
        updatePosix(quint64(*value));

    const bool accounts = m_data && m_data->canSetUserAndGroup();
    const bool admin = MivFileManager::isAdminMode();
    showAccounts(m_userSelect, m_userField, accounts ? m_data->availableUsers(admin) : std::nullopt,
                 m_data ? m_data->owner() : QString(), &m_initialUser);
    showAccounts(m_groupSelect, m_groupField, accounts ? m_data->availableGroups(admin) : std::nullopt,
                 m_data ? m_data->group() : QString(), &m_initialGroup);
    m_userField->setEnabled(accounts && admin);
    m_groupField->setEnabled(accounts && admin);

    // The first item decides for the whole selection, and Update is switched off along with the
    // editing controls.
    const bool settable = m_data && m_data->canSetPermissions();
    for (QCheckBox* box : m_boxes)
        box->setEnabled(settable);
    m_octalText->setEnabled(settable);
    m_applyButton->setEnabled(settable);
    m_updateButton->setEnabled(settable);
    // Must be installed before setFocus(), or the first focus event could pass unseen.
    new CursorAtStartOnFocus(m_octalText);
    m_octalText->setFocus();
    m_octalText->setCursorPosition(0);
}

// Without titles the read-only text stays and initialIndex is left alone. An empty list is
// different: the pop-up appears, holding just the unlisted entry.
void MivPermsWindowController::showAccounts(QComboBox* select, QLineEdit* field,
                                            const std::optional<QStringList>& titles, const QString& current,
                                            int* initialIndex)
{
    field->setText(current);
    if (!titles)
        return;
    field->hide();
    select->show();
    select->addItems(*titles);
    int index = indexOfAccount(*titles, current);
    if (index < 0) {
        // Not in the list (a system account, one removed since): shown as
        // it is and never applied, rather than the list's first entry.
        select->insertItem(0, current.isEmpty() ? tr("(unknown)") : current);
        // Inserting at 0 moves each listed title down one row, so the pop-up's rows no longer
        // match indexes into titles. chosenTitle() therefore reads the entry's text.
        select->setItemData(0, true, kUnlistedRole);
        index = 0;
    }
    select->setCurrentIndex(index);
    *initialIndex = index;
}

// For "bob (1002)" the title "bob (1002): Bob" is cut after the parenthesis and matches, while
// "bob (1003): Bob" does not. For plain "bob" titles are cut before " (", so either would match
// and the first one wins.
int MivPermsWindowController::indexOfAccount(const QStringList& titles, const QString& name)
{
    if (name.isEmpty())
        return -1;
    // The account part of a title or an item's owner text: the name, and
    // the id in parentheses where one is given ("bob (1002)").
    const auto account = [](const QString& text) {
        const qsizetype open = text.indexOf(QLatin1String(" ("));
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char(')'), open);
        return close < 0 ? text : text.left(close + 1);
    };
    const auto nameOf = [](const QString& text) {
        const qsizetype open = text.indexOf(QLatin1String(" ("));
        return open < 0 ? text : text.left(open);
    };
    const QString wanted = account(name);
    const bool withId = wanted.contains(QLatin1String(" ("));
    for (int i = 0; i < titles.size(); ++i) {
        const QString& title = titles.at(i);
        if (withId ? account(title) == wanted : nameOf(title) == wanted)
            return i;
    }
    return -1;
}

// isHidden() reports an explicit hide(), so a list in a window that is not on screen still counts.
// Going back to the starting entry gives null again, as if nothing had been picked.
QString MivPermsWindowController::chosenTitle(const QComboBox* select, int initialIndex) const
{
    if (!select || select->isHidden() || select->currentIndex() < 0 || select->currentIndex() == initialIndex
        || select->currentData(kUnlistedRole).toBool())
        return QString();
    return select->currentText();
}

QString MivPermsWindowController::chosenUserTitle() const { return chosenTitle(m_userSelect, m_initialUser); }

QString MivPermsWindowController::chosenGroupTitle() const { return chosenTitle(m_groupSelect, m_initialGroup); }

int MivPermsWindowController::applyOption() const { return m_applyButton ? m_applyButton->currentData().toInt() : 0; }

void MivPermsWindowController::setApplyOption(int option)
{
    // The pop-up exists only once the window is built, so this call has to come first. An unknown
    // option leaves the selection as it is.
    window();
    const int index = m_applyButton->findData(option);
    if (index >= 0)
        m_applyButton->setCurrentIndex(index);
}

MivPermsRequest MivPermsWindowController::request() const
{
    // Filled by position: the last two members are both strings, so swapping them would compile
    // and exchange owner and group.
    return {m_sourceData, m_posix, applyOption(), chosenUserTitle(), chosenGroupTitle()};
}

// A value of 0104755 is stored as 04755 and shown as 755. Before the window is loaded the value is
// just stored.
void MivPermsWindowController::updatePosix(quint64 value)
{
    // The permission bits, special ones included; not the file type.
    m_posix = value & 07777;
    if (!isWindowLoaded())
        return;
    // setText() emits textChanged synchronously. Without this flag controlTextDidChange() would
    // store the three digits over m_posix, turning 04755 into 0755.
    m_showing = true;
    for (int i = 0; i < 9; ++i)
        m_boxes[size_t(i)]->setChecked((value & (0400u >> i)) != 0);
    const QString digits = QStringLiteral("%1").arg(value & 0777, 3, 8, QLatin1Char('0'));
    // Setting equal text again would still move the cursor to the end.
    if (m_octalText->text() != digits)
        m_octalText->setText(digits);
    m_showing = false;
}

// Starts from 0 and knows nine bits, so a click drops the special ones: 04755 with others' read
// cleared becomes 0751.
void MivPermsWindowController::applyState()
{
    quint64 value = 0;
    for (int i = 0; i < 9; ++i) {
        if (m_boxes[size_t(i)]->isChecked())
            value |= 0400u >> i;
    }
    updatePosix(value);
}

void MivPermsWindowController::controlTextDidChange()
{
    if (m_showing)
        return;
    // The field takes octal digits only; anything else leaves the value.
    const QString text = m_octalText->text();
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('7'))
            return;
        // "644" goes 6, 52, 420, which is 0644. Empty text skips the loop and counts as 0.
        value = value * 8 + quint64(c.unicode() - '0');
    }
    // Four digits such as "1000" make 512, above the limit of 511, and leave the stored value
    // alone.
    if (value > 0777)
        return;
    // Replaces the whole value, special bits included. The text is not rewritten, so the cursor
    // stays where the user is typing.
    m_posix = value;
    m_showing = true;
    for (int i = 0; i < 9; ++i)
        m_boxes[size_t(i)]->setChecked((value & (0400u >> i)) != 0);
    m_showing = false;
}
