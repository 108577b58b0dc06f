/*
 * Turns typing, mode choices and recalled searches into searchRequested signals, and shows
 * requests made elsewhere without sending one. The mode lives in _selectedItemTag and the menu's
 * ticks are copied from it. Each change to the recent searches is stored and rebuilds the whole
 * menu, so its actions do not outlive such a change.
 */
#include "app/panel/MivFileSearchField.h"

#include "app/settings/MivContext.h"
#include "app/settings/MivPreferences.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>

namespace {

// The tag is the filter mode itself, kept as the menu item's data. The title is translated when
// the menu is built.
struct Mode
{
    int tag;
    const char* title;
};

const Mode kModes[] = {
    {MivFileSearchData::RegExpMatches, "RegExp - name matches expression"},
    {MivFileSearchData::Contains, "Textual - name contains term"},
    {MivFileSearchData::BeginsWith, "Textual - name starts with term"},
    {MivFileSearchData::WildcardMatches, "Textual - name matches term (*,? allowed)"},
    {MivFileSearchData::EndsWith, "Textual - name ends with term"},
};

// These share the item data with the mode tags, and lie outside 2000 to 2004 so that none can be
// taken for a mode.
constexpr int kTagRecentsTitle = 1000;
constexpr int kTagRecent = 1001;
constexpr int kTagClearRecents = 1002;

} // namespace

MivFileSearchField::MivFileSearchField(QWidget* parent) : QLineEdit(parent)
{
    setClearButtonEnabled(true);
    setPlaceholderText(tr("Filter"));
    // Checked as 64 bits before it is narrowed to int; a stored value outside 2000 to 2004 gives
    // way to Contains.
    const qint64 last = MivContext::context()->lastFilterOperation();
    _selectedItemTag = last >= MivFileSearchData::RegExpMatches && last <= MivFileSearchData::EndsWith
                           ? int(last)
                           : MivFileSearchData::kDefaultOption;
    _recents = MivPreferences::sharedInstance().stringArrayForKey(QLatin1String(kRecentsAutosaveName));
    _menu = new QMenu(tr("Search Menu"), this);
    _menuButton = addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    _menuButton->setToolTip(tr("Search Menu"));
    connect(_menuButton, &QAction::triggered, this, [this] { _menu->popup(mapToGlobal(rect().bottomLeft())); });
    // setText() emits textChanged as well, before it returns, so the flag updateData() holds
    // around it keeps a shown request from being asked for again.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!_showingRequest)
            Q_EMIT searchRequested();
    });
    // Return only records the text as a recent search; the filter has already followed each change
    // of the text.
    connect(this, &QLineEdit::returnPressed, this, &MivFileSearchField::updateRecents);
    rebuildMenu();
}

MivFileSearchData MivFileSearchField::request() const
{
    return MivFileSearchData(text(), _selectedItemTag);
}

void MivFileSearchField::rebuildMenu()
{
    // Deletes the actions the menu owns, and their connections with them, so pointers to items
    // must not be kept across a rebuild.
    _menu->clear();
    QAction* label = _menu->addAction(tr("Filter"));
    label->setEnabled(false);
    label->setData(0);
    for (const Mode& mode : kModes) {
        QAction* item = _menu->addAction(QStringLiteral("    ") + tr(mode.title));
        item->setData(mode.tag);
        item->setCheckable(true);
        item->setChecked(mode.tag == _selectedItemTag);
        connect(item, &QAction::triggered, this, [this, item] { setSearchCategoryFrom(item); });
    }
    // The recent part shows only when there is something to recall.
    if (_recents.isEmpty())
        return;
    _menu->addSeparator()->setData(kTagRecentsTitle);
    QAction* title = _menu->addAction(tr("Recent Searches"));
    title->setEnabled(false);
    title->setData(kTagRecentsTitle);
    for (const QString& recent : _recents) {
        QAction* item = _menu->addAction(QStringLiteral("    ") + recent);
        item->setData(kTagRecent);
        // Captures the text by value, because _recents changes while the menu's items are still in
        // use.
        connect(item, &QAction::triggered, this, [this, recent] { selectRecent(recent); });
    }
    _menu->addSeparator()->setData(kTagRecentsTitle);
    QAction* clear = _menu->addAction(tr("Clear Recent"));
    clear->setData(kTagClearRecents);
    connect(clear, &QAction::triggered, this, &MivFileSearchField::clearRecents);
}

void MivFileSearchField::setSearchCategoryFrom(QAction* item)
{
    if (!item)
        return;
    const int tag = item->data().toInt();
    if (tag == _selectedItemTag) {
        item->setChecked(true);  // a checkable item unchecks itself when triggered
        return;
    }
    // Set before the signal, so that a slot calling request() gets the new mode.
    _selectedItemTag = tag;
    MivContext::context()->setLastFilterOperation(tag);
    for (QAction* action : _menu->actions()) {
        if (action->isCheckable())
            action->setChecked(action->data().toInt() == tag);
    }
    Q_EMIT searchRequested();
    // Comes last: with a non-empty text it rebuilds the menu and deletes item, which must not be
    // used afterwards.
    updateRecents();
}

void MivFileSearchField::updateRecents()
{
    const QString current = text();
    if (current.isEmpty())
        return;
    // Removing the text first keeps the list free of duplicates: with "a", "b", "c" stored,
    // searching "c" again gives "c", "a", "b". An eleventh text pushes out the oldest.
    _recents.removeAll(current);
    _recents.prepend(current);
    while (_recents.size() > kMaximumRecents)
        _recents.removeLast();
    storeRecents();
}

void MivFileSearchField::updateData(const MivFileSearchData* request)
{
    // Showing a request that is in force already asks for nothing.
    if (!request) {
        // The toolbar's field and each side's floating one are separate
        // fields: an empty one takes the mode the user chose last in any of
        // them, so a "*" typed next is read in that mode.
        const auto context = MivContext::context();
        // Without a context the field keeps its own mode, and so it does when the stored one is
        // out of range.
        const qint64 last = context ? context->lastFilterOperation() : qint64(_selectedItemTag);
        if (last >= MivFileSearchData::RegExpMatches && last <= MivFileSearchData::EndsWith)
            _selectedItemTag = int(last);
        checkSelectedMode();
        _showingRequest = true;
        setText(QString());
        _showingRequest = false;
        return;
    }
    // A request with an unknown mode still shows its phrase, but in the mode the field already
    // had.
    if (request->option() >= MivFileSearchData::RegExpMatches && request->option() <= MivFileSearchData::EndsWith)
        _selectedItemTag = request->option();
    checkSelectedMode();
    _showingRequest = true;
    setText(request->phrase());
    _showingRequest = false;
}

void MivFileSearchField::checkSelectedMode()
{
    // setChecked() does not emit triggered, so moving the tick cannot start
    // setSearchCategoryFrom() again.
    for (QAction* action : _menu->actions()) {
        if (action->isCheckable())
            action->setChecked(action->data().toInt() == _selectedItemTag);
    }
}

void MivFileSearchField::storeRecents()
{
    MivPreferences::sharedInstance().setObject(_recents, QLatin1String(kRecentsAutosaveName));
    rebuildMenu();
}

void MivFileSearchField::selectRecent(const QString& recent)
{
    // Applies the filter through textChanged, which is emitted only if the text differs. Recalling
    // the text already shown just moves it to the front.
    setText(recent);
    updateRecents();
}

void MivFileSearchField::clearRecents()
{
    _recents.clear();
    // Stores the empty list, and the rebuilt menu then ends after the modes.
    storeRecents();
}
