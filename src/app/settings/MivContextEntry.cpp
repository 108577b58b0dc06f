/*
 * Keeps the remembered state of one side and turns it into an archived object and back. Tabs come
 * in through saveItems, which has savedDataForTabItem build a dictionary unless a tab still
 * carries its unrestored one; updateTabLockStateInProfile refreshes the lock keys on both routes.
 * History comes in through updateHistoryForURL, which asks the shared MivContext for the limit.
 * The three lists are optional, and reading one through its accessor creates it.
 */
#include "app/settings/MivContextEntry.h"

#include "FileData/Local/MivSearchResultData.h"
#include "FileData/MivFileDataManager.h"
#include "app/settings/IMivSavedTab.h"
#include "app/settings/MivContext.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

QList<QVariantMap>& MivContextEntry::items()
{
    // The reference points into the optional itself, so a caller's edits reach the entry directly.
    // Once created, an empty list is archived as a list and no longer as an invalid value.
    if (!m_items)
        m_items.emplace();
    return *m_items;
}

QList<MivFavsEntryData>& MivContextEntry::favs()
{
    // Merely looking turns hasFavs() true, so test that first where absence matters.
    if (!m_favs)
        m_favs.emplace();
    return *m_favs;
}

QList<QUrl>& MivContextEntry::history()
{
    if (!m_history)
        m_history.emplace();
    return *m_history;
}

void MivContextEntry::updateHistoryForURL(const QUrl& url)
{
    QList<QUrl>& list = history();
    // With a limit of 3, [a, b, c] and a visit to b give [a, c, b]; a visit to d then makes four
    // entries, and a is dropped to leave [c, b, d]. A call adds at most one entry, so one removal
    // is enough for a list that was within the limit.
    list.removeAll(url);
    list.append(url);
    const auto context = MivContext::context();
    if (list.size() > context->maxHistoryEntries())
        list.removeFirst();
    if (context->commonHistory())
        context->updateHistoryFromEntry(*this);
}

void MivContextEntry::updateTabLockStateInProfile(QVariantMap& profile, const IMivSavedTab* tab)
{
    if (!tab)
        return;
    profile.insert(QStringLiteral("locked"), tab->locked());
    profile.insert(QStringLiteral("softLocked"), tab->softLocked());
    const QString lockContext = tab->lockContext();
    const QVariantMap lockContextData = tab->lockContextData();
    // With either part empty neither key is written, and whatever the profile already holds under
    // them stays.
    if (!lockContext.isEmpty() && !lockContextData.isEmpty()) {
        profile.insert(QStringLiteral("lockContext"), lockContext);
        profile.insert(QStringLiteral("lockContextData"), lockContextData);
    }
}

bool MivContextEntry::savesFolder(const MivFileData* folder)
{
    // A null folder counts as saved, since dynamic_cast of a null pointer is null.
    return !dynamic_cast<const MivSearchResultData*>(folder);
}

std::optional<QVariantMap> MivContextEntry::savedDataForTabItem(const IMivSavedTab* tab, std::shared_ptr<MivFileData> context,
                                                                QString tabContext, bool withPassword)
{
    if (tab) {
        // Arguments that are given win over the tab's own. The test below is isNull, so an empty
        // but non-null tabContext counts as given.
        if (!context)
            context = tab->folder();
        if (tabContext.isNull())
            tabContext = tab->tabContext();
    }
    if (!savesFolder(context.get()))
        return std::nullopt;
    QVariantMap profile;
    updateTabLockStateInProfile(profile, tab);
    if (tab) {
        if (const auto panelProfile = tab->panelProfile())
            profile.insert(QStringLiteral("panelProfileData"), *panelProfile);
    }
    MivFileDataManager::updateRemoteDataDescriptor(profile, context, withPassword, tabContext);
    return profile;
}

void MivContextEntry::saveItems(const QList<std::shared_ptr<IMivSavedTab>>& tabs)
{
    QList<QVariantMap>& saved = items();
    saved.clear();
    for (const auto& tab : tabs) {
        if (!tab)
            continue;
        std::optional<QVariantMap> dictionary;
        // The assignment runs only for a tab whose state is not loaded. A loaded tab, or one
        // without saved data, gets a newly built dictionary, with folder and context taken from
        // the tab.
        if (!tab->stateLoaded() && (dictionary = tab->stateData()))
            updateTabLockStateInProfile(*dictionary, tab.get());
        else
            dictionary = savedDataForTabItem(tab.get(), nullptr, QString());
        // A tab on search results yields nothing here and is left out, so positions in the saved
        // list can differ from those in tabs.
        if (dictionary)
            saved.append(*dictionary);
    }
}

plat::ArchivedObject MivContextEntry::encodeWithCoder() const
{
    plat::ObjectArchiveWriter coder(QString::fromLatin1(kClassName));
    coder.encodeBool(QStringLiteral("showHidden"), m_showHidden);
    if (m_items) {
        QVariantList list;
        for (const QVariantMap& item : *m_items)
            list.append(item);
        coder.encodeObject(QStringLiteral("items"), list);
    } else {
        coder.encodeObject(QStringLiteral("items"), QVariant());
    }
    // An absent favourites list is written as an empty one, whereas items and history pass on
    // their absence as an invalid value.
    QVariantList favs;
    for (const MivFavsEntryData& fav : m_favs.value_or(QList<MivFavsEntryData>()))
        favs.append(QVariant::fromValue(fav.encodeWithCoder()));
    coder.encodeObject(QStringLiteral("favs"), favs);
    if (m_history) {
        QVariantList list;
        for (const QUrl& url : *m_history)
            list.append(url);
        coder.encodeObject(QStringLiteral("history"), list);
    } else {
        coder.encodeObject(QStringLiteral("history"), QVariant());
    }
    // Some key names differ from their members, and initWithCoder must use the same ones. m_loaded
    // and m_controller are not written.
    coder.encodeInt64(QStringLiteral("selectedIndex"), m_selectedItem);
    coder.encodeBool(QStringLiteral("tabMode2"), m_tabMode);
    coder.encodeBool(QStringLiteral("driveMode"), m_driveMode);
    coder.encodeBool(QStringLiteral("pathbarHidden"), m_pathBarHidden);
    return coder.object();
}

std::shared_ptr<MivContextEntry> MivContextEntry::initWithCoder(const plat::ArchivedObject& object)
{
    if (object.className != QLatin1String(kClassName))
        return nullptr;
    const plat::ObjectArchiveReader coder(object);
    auto entry = std::make_shared<MivContextEntry>();
    entry->m_showHidden = coder.decodeBool(QStringLiteral("showHidden"));
    const QVariant items = coder.decodeObject(QStringLiteral("items"));
    if (items.metaType().id() == QMetaType::QVariantList) {
        // Created before the loop, so an archived empty list comes back present and empty, not
        // absent. Elements of another type are dropped singly.
        entry->m_items.emplace();
        for (const QVariant& item : items.toList()) {
            if (item.metaType().id() == QMetaType::QVariantMap)
                entry->m_items->append(item.toMap());
        }
    }
    const QVariant favs = coder.decodeObject(QStringLiteral("favs"));
    if (favs.metaType().id() == QMetaType::QVariantList) {
        entry->m_favs.emplace();
        for (const QVariant& fav : favs.toList()) {
            if (fav.metaType() != QMetaType::fromType<plat::ArchivedObject>())
                continue;
            if (auto decoded = MivFavsEntryData::initWithCoder(fav.value<plat::ArchivedObject>()))
                entry->m_favs->append(*decoded);
        }
    }
    const QVariant history = coder.decodeObject(QStringLiteral("history"));
    if (history.metaType().id() == QMetaType::QVariantList) {
        entry->m_history.emplace();
        for (const QVariant& url : history.toList()) {
            if (url.metaType().id() == QMetaType::QUrl)
                entry->m_history->append(url.toUrl());
        }
    }
    entry->m_selectedItem = coder.decodeInt64(QStringLiteral("selectedIndex"));
    entry->m_tabMode = coder.decodeBool(QStringLiteral("tabMode2"));
    entry->m_driveMode = coder.decodeBool(QStringLiteral("driveMode"));
    entry->m_pathBarHidden = coder.decodeBool(QStringLiteral("pathbarHidden"));
    return entry;
}
