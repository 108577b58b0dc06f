/*
 * Fills a combo box from one process-wide list of enabled encodings, cached behind a mutex. Items
 * are made in setupEncoding() alone; the constructor and listChanged() both go through it. A
 * posted list change first empties the cache and then makes the pop-ups rebuild, so the first
 * rebuild reads the preference again. A user's pick arrives in itemActivated(), which either
 * records the row or turns the last row into a request for the chooser. The two stored indexes fit
 * only the current items, so a rebuild sets both.
 */
#include "app/editor/MivEncodingComboCell.h"

#include "app/settings/MivPreferences.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"
#include "platform/NotificationBus.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>

#include <optional>

namespace {

QList<quint64> readEnabledEncodings()
{
    QList<quint64> encodings;
    const QVariant stored = MivPreferences::sharedInstance().objectForKey(QString::fromLatin1(ksEncodingsUserDefault));
    // A stored value wins even when nothing in it is usable: the result is then an empty list, not
    // the defaults below. Entries that are not numbers, unknown encodings and repeats are dropped;
    // the rest keep their stored order.
    if (stored.isValid()) {
        for (const QVariant& value : stored.toList()) {
            bool isNumber = false;
            const quint64 encoding = value.toULongLong(&isNumber);
            if (isNumber && plat::TextEncoding::find(encoding) && !encodings.contains(encoding))
                encodings.append(encoding);
        }
        return encodings;
    }
    // UTF-16, UTF-8, Mac OS Roman, Windows Latin 1 and 2, DOS Latin 2, ISO
    // Latin 2 and 1, in the attribute numbering; then the system's own
    // (UTF-8 here).
    static const quint32 kDefaults[] = {0x100, 0x08000100, 0x0, 0x500, 0x501, 0x412, 0x202, 0x201};
    for (const quint32 cfEncoding : kDefaults) {
        const quint64 encoding = plat::TextEncoding::encodingFromCFEncoding(cfEncoding);
        if (encoding != plat::TextEncoding::kUndetermined && !encodings.contains(encoding))
            encodings.append(encoding);
    }
    if (!encodings.contains(plat::TextEncoding::kUTF8))
        encodings.append(plat::TextEncoding::kUTF8);
    return encodings;
}

// An empty optional means the preference must be read again; an engaged one may still hold an
// empty list.
struct EnabledList
{
    plat::Mutex lock;
    std::optional<QList<quint64>> encodings MIV_GUARDED_BY(lock);
    plat::NotificationToken changes;
};

EnabledList& enabledList()
{
    static plat::NoDestructor<EnabledList> list;
    return *list;
}

// The display name is the translation key, so a name without a translation comes back unchanged.
// The chooser's encodingName() uses the same context; change both together or the two show
// different names.
QString nameOf(const plat::TextEncodingInfo& info)
{
    return QCoreApplication::translate("MivEncodingComboCell", info.displayName.toUtf8().constData());
}

} // namespace

MivEncodingComboCell::MivEncodingComboCell(QWidget* parent, bool withDefaultEntry)
    : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, &MivEncodingComboCell::itemActivated);
    // Reads the list first, so the list's own observer precedes this one's.
    enabledEncodings();
    m_listObserver =
        plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksEncodingListChangedNotification), nullptr,
                                                    [this](const plat::Notification&) { listChanged(); });
    setupEncoding(kUndefinedEncoding, withDefaultEntry);
}

QList<quint64> MivEncodingComboCell::enabledEncodings()
{
    EnabledList& list = enabledList();
    // Held over both the read and the registration, so two first callers cannot register twice.
    // The result is a copy, which callers walk without the lock.
    plat::MutexLock guard(list.lock);
    if (!list.encodings) {
        list.encodings = readEnabledEncodings();
        // The list is read again after a change is announced; this observer
        // is registered before any pop-up's (observers are called in order),
        // so they rebuild from the new list.
        if (!list.changes.isActive()) {
            list.changes = plat::NotificationBus::defaultBus().observe(
                QString::fromLatin1(ksEncodingListChangedNotification), nullptr, [](const plat::Notification&) {
                    EnabledList& changed = enabledList();
                    plat::MutexLock again(changed.lock);
                    changed.encodings.reset();
                });
        }
    }
    return *list.encodings;
}

void MivEncodingComboCell::setupEncoding(quint64 encoding, bool withDefaultEntry)
{
    // Clearing and refilling move the current index; listeners must not take that for a choice.
    const QSignalBlocker quiet(this);
    clear();
    if (withDefaultEntry)
        addItem(tr("(Undefined)"), QVariant::fromValue(kUndefinedEncoding));
    QList<quint64> listed = enabledEncodings();
    if (encoding != kUndefinedEncoding && !listed.contains(encoding))
        listed.append(encoding);
    for (const quint64 each : listed) {
        if (const plat::TextEncodingInfo* info = plat::TextEncoding::find(each))
            addItem(nameOf(*info), QVariant::fromValue(each));
    }
    // An undefined encoding asked for keeps its entry, so a saved
    // "(Undefined)" comes back as such.
    if (encoding == kUndefinedEncoding && !withDefaultEntry)
        addItem(tr("(Undefined)"), QVariant::fromValue(kUndefinedEncoding));
    if (count() > 0)
        insertSeparator(count());
    // Carries no data, so a search for an encoding does not find it. With three enabled encodings,
    // kUndefinedEncoding and no default entry, rows 0 to 2 are the encodings, 3 is "(Undefined)",
    // 4 the separator and 5 this item; row 3 gets selected.
    addItem(tr("Other ..."));
    m_otherIndex = count() - 1;
    const int found = findData(QVariant::fromValue(encoding));
    setCurrentIndex(found >= 0 && found != m_otherIndex ? found : 0);
    m_lastIndex = currentIndex();
}

quint64 MivEncodingComboCell::selectedEncoding() const
{
    const QVariant data = currentData();
    return data.isValid() ? data.value<quint64>() : kUndefinedEncoding;
}

bool MivEncodingComboCell::checkDefault() const
{
    return count() > 0 && itemData(0).isValid() && itemData(0).value<quint64>() == kUndefinedEncoding;
}

// An "(Undefined)" below the encodings does not count for checkDefault(); it survives the rebuild
// only while it is selected, because it is then asked for again.
void MivEncodingComboCell::listChanged() { setupEncoding(selectedEncoding(), checkDefault()); }

void MivEncodingComboCell::selectItemAtIndex(int index)
{
    if (index < 0 || index > count() - 2)
        return;
    setCurrentIndex(index);
    m_lastIndex = index;
}

void MivEncodingComboCell::showCustomizationPanel()
{
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksEncodingSelectionPanelShowNotification), this);
}

// Connected to activated, which Qt emits for user choices only, so the setCurrentIndex() below
// does not lead back here. The old row is restored before the request is posted, so that whoever
// answers it reads the former encoding from selectedEncoding().
void MivEncodingComboCell::itemActivated(int index)
{
    if (index != m_otherIndex) {
        m_lastIndex = index;
        return;
    }
    // "Other ..." is a command, not a choice: the pop-up keeps showing the
    // encoding until the chooser answers.
    setCurrentIndex(m_lastIndex);
    showCustomizationPanel();
}
