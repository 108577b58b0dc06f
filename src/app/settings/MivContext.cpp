/*
 * Holds the program's shared settings and moves them between memory and the archive file.
 * loadContext reads and decodes the file, or falls back to defaults, installs the result through
 * load and starts the periodic save; saveContext encodes copies of the fields and the general
 * store and writes them. Setters with a notification post it after releasing the field lock, so an
 * observer can read the settings back. The settings lock is the outer one, held for a whole load
 * or the writing part of a save. context() by itself installs defaults, so loadContext has to run
 * first for saved values to appear.
 */
#include "app/settings/MivContext.h"

#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/settings/IMivPluginSource.h"
#include "app/settings/MivContextCoder.h"
#include "app/settings/MivPluginsGeneration.h"
#include "app/settings/MivPreferences.h"
#include "app/settings/MivSettingsLocations.h"
#include "app/settings/MivUpdateCheckAdapter.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/MainThreadDeletion.h"
#include "platform/NotificationBus.h"
#include "platform/ObjectArchive.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/Qos.h"
#include "platform/RecursiveMutex.h"

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <chrono>

namespace {

// Serialises installing a context with writing the archive, so a load never
// overlaps a save. Recursive: a save may make the shared instance first.
plat::RecursiveMutex& settingsLock()
{
    // Made on the first call, so code that runs during static start-up can use it whatever the
    // order of the source files.
    static plat::RecursiveMutex lock;
    return lock;
}

// Callbacks for the whole process, not for one context: they stay registered when another context
// is loaded. An empty one means there is nobody to call.
struct HookSet
{
    std::function<void()> beforeSave;
    std::function<void()> toolsChanged;
    std::function<void()> pluginsChanged;
};

// The lock covers registering and copying a hook, not running it.
struct Hooks
{
    plat::Mutex lock;
    HookSet set MIV_GUARDED_BY(lock);
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

// The member pointer picks the slot, so one function serves all three setters. A new hook replaces
// the earlier one, and an empty function unregisters it.
void setHook(std::function<void()> HookSet::*which, std::function<void()> hook)
{
    Hooks& h = hooks();
    plat::MutexLock guard(h.lock);
    h.set.*which = std::move(hook);
}

void callHook(std::function<void()> HookSet::*which)
{
    // The hook is copied under the lock and run after it is released, so a hook may register hooks
    // or trigger another one without meeting a lock its own thread holds.
    std::function<void()> hook;
    {
        Hooks& h = hooks();
        plat::MutexLock guard(h.lock);
        hook = h.set.*which;
    }
    if (hook)
        hook();
}

// Has its own short lock apart from settingsLock, so a reader that wants the installed context
// does not wait while a save writes the file.
struct SharedSlot
{
    plat::Mutex lock;
    std::shared_ptr<MivContext> context MIV_GUARDED_BY(lock);
};

SharedSlot& sharedSlot()
{
    static SharedSlot slot;
    return slot;
}

// Null before the first load. The returned pointer keeps the context alive for the caller even if
// another one is installed meanwhile.
std::shared_ptr<MivContext> installedContext()
{
    SharedSlot& slot = sharedSlot();
    plat::MutexLock guard(slot.lock);
    return slot.context;
}

// Replaces the pointer only; callers that already hold the old context go on using it. Null
// empties the slot.
void installContext(std::shared_ptr<MivContext> context)
{
    SharedSlot& slot = sharedSlot();
    plat::MutexLock guard(slot.lock);
    slot.context = std::move(context);
}

// Each loadContext starts a new generation; a pending periodic save of an
// older one does nothing, which is how the earlier timer is invalidated.
std::atomic<quint64> g_saveGeneration{0};
// Set by stopSaving, cleared by the next loadContext. Unlike the generation, which only ends the
// timer, this also refuses saves that are asked for directly.
std::atomic<bool> g_savingStopped{false};
// The archive could not be read and is still in place: no save of this
// session may write over it.
std::atomic<bool> g_archiveLeftInPlace{false};

// Asks fontconfig which installed family stands for a generic name such as "monospace". Returns a
// null string when the pattern does not parse or nothing matches, so callers bring their own
// fallback.
QString fontconfigFamily(const char* pattern)
{
    FcPattern* request = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!request)
        return QString();
    // Both substitutions must come before FcFontMatch: the first applies the user's and system's
    // font rules, the second fills in the properties still unset.
    FcConfigSubstitute(nullptr, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, request, &result);
    QString family;
    FcChar8* name = nullptr;
    // The name points into the match pattern and is not owned here, so it is copied into the
    // QString before the pattern is destroyed.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = QString::fromUtf8(reinterpret_cast<const char*>(name));
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(request);
    return family;
}

// Posts one delayed save that posts the next, all with the same generation. The chain ends by
// itself at the first firing after the generation has moved on. Without a dispatcher no chain
// starts.
void scheduleSave(quint64 generation)
{
    plat::MainDispatcher* dispatcher = plat::MainDispatcher::instance();
    if (!dispatcher) {
        MIV_LOG_WARN(QStringLiteral("No main dispatcher: settings are saved at quit only"));
        return;
    }
    // kSaveInterval is in seconds: 1200.0 * 1000 gives 1,200,000 ms, a save every 20 minutes.
    const auto interval = std::chrono::milliseconds(qint64(MivContext::kSaveInterval * 1000));
    dispatcher->postDelayed(interval, [generation] {
        if (g_saveGeneration.load() != generation)
            return;
        // The result is not needed here: saveContext logs a failure, and the next round is
        // scheduled either way, so a full disk now does not end periodic saving.
        MivContext::saveSettings();
        scheduleSave(generation);
    });
}

} // namespace

MivContext::MivContext() = default;

MivContext::~MivContext() = default;

std::shared_ptr<MivContext> MivContext::create()
{
    initialize();
    // Workers read the settings while they list and load rows; the
    // context's plug-ins and windows belong to the GUI thread, so it goes
    // there whoever lets go last.
    const std::shared_ptr<MivContext> context = plat::sharedDeletedOnMainThread(new MivContext());
    context->m_updateCheckAdapter = std::make_shared<MivUpdateCheckAdapter>();
    // A new context already has today's tab style and colouring rules; the
    // marker keeps the next start from "migrating" the user's choices away.
    {
        plat::MutexLock lock(context->m_dictLock);
        context->m_dict.insert(MivContextCoder::migrationKey(), QStringLiteral("YES"));
    }
    // The first client listed becomes the default. With no source registered, or no clients,
    // svnVersion stays a null string.
    const IMivPluginSource* source = pluginSource();
    const QStringList svnClients = source ? source->svnClients() : QStringList();
    if (!svnClients.isEmpty()) {
        plat::MutexLock lock(context->m_fieldsLock);
        context->m_fields.svnVersion = svnClients.first();
    }
    // The observer's token is stored in the context itself, so the callback holds a weak pointer:
    // a strong one would keep the context alive for ever.
    std::weak_ptr<MivContext> weak = context;
    // The appearance changes colours; the scheme choice follows it.
    context->m_themeObserver = plat::NotificationBus::defaultBus().observe(
        QStringLiteral("EffectiveAppearanceChangedNotification"), nullptr,
        [weak](const plat::Notification& notification) {
            if (const auto self = weak.lock()) {
                MIV_LOG_INFO(QStringLiteral("Current theme changed: %1").arg(notification.name));
                self->updateColors();
            }
        });
    return context;
}

// --- Plain properties ---

#define MIV_DEFINE_PROPERTY(Type, name, setter, initial, notify) \
    Type MivContext::name() const                              \
    {                                                          \
        plat::MutexLock lock(m_fieldsLock);                    \
        return m_fields.name;                                  \
    }                                                          \
    void MivContext::setter(const Type& newValue)              \
    {                                                          \
        {                                                      \
            plat::MutexLock lock(m_fieldsLock);                \
            m_fields.name = newValue;                          \
        }                                                      \
        post(Notify::notify);                                  \
    }
// Expands to one getter and one setter per table row. The getter returns a copy. The setter posts
// even when the new value equals the old one, and does so outside the lock, because observers call
// the getters, which take it again.
MIV_CONTEXT_PROPERTIES(MIV_DEFINE_PROPERTY)
#undef MIV_DEFINE_PROPERTY

QString MivContext::notificationName(Notify notify)
{
    // No default branch, so the compiler can warn when a new Notify value has no name here. None
    // gives a null string.
    switch (notify) {
    case Notify::None:
        return QString();
    case Notify::Font:
        return QStringLiteral("FontPreferencesChangeNotification");
    case Notify::FileTable:
        return QStringLiteral("FileTablePreferencesChangeNotification");
    case Notify::FileTableRefresh:
        return QStringLiteral("FileTableRefreshPreferencesChangeNotification");
    case Notify::PanelStructure:
        return QStringLiteral("PanelStructureChangedNotification");
    case Notify::Sidebar:
        return QStringLiteral("SidebarPreferencesChangeNotification");
    case Notify::Tabs:
        return QStringLiteral("TabsPreferencesChangeNotification");
    }
    return QString();
}

// The two table notifications go through their public methods, so they are logged alike whether a
// setter or outside code asks for them.
void MivContext::post(Notify notify)
{
    switch (notify) {
    case Notify::None:
        return;
    case Notify::FileTable:
        postTablePreferencesChangedNotification();
        return;
    case Notify::FileTableRefresh:
        postTableRefreshPreferencesChangedNotification();
        return;
    default:
        plat::NotificationBus::defaultBus().post(notificationName(notify), this);
    }
}

void MivContext::postTablePreferencesChangedNotification()
{
    MIV_LOG_DEBUG(QStringLiteral("== POST FileTablePreferencesChanged Notification =="));
    plat::NotificationBus::defaultBus().post(notificationName(Notify::FileTable), this);
}

void MivContext::postTableRefreshPreferencesChangedNotification()
{
    MIV_LOG_DEBUG(QStringLiteral("== POST FileTableRefreshPreferencesChanged Notification =="));
    plat::NotificationBus::defaultBus().post(notificationName(Notify::FileTableRefresh), this);
}

// Copies the whole struct under one lock. The side entries are shared pointers, so the copy refers
// to the same entry objects, not to copies of them.
MivContext::Fields MivContext::fields() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields;
}

// --- Other properties ---

std::shared_ptr<MivContextEntry> MivContext::left() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields.left;
}

// Posts nothing, so open panels are not told that the entry was replaced.
void MivContext::setLeft(std::shared_ptr<MivContextEntry> entry)
{
    plat::MutexLock lock(m_fieldsLock);
    m_fields.left = std::move(entry);
}

std::shared_ptr<MivContextEntry> MivContext::right() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields.right;
}

void MivContext::setRight(std::shared_ptr<MivContextEntry> entry)
{
    plat::MutexLock lock(m_fieldsLock);
    m_fields.right = std::move(entry);
}

bool MivContext::enableGIT() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields.enableGIT;
}

// The flag is stored, and the lock released, before dropPlugins runs: the hook and the observers
// it calls may read the flag and must find the new value. Setting the same value again still drops
// the list.
void MivContext::setEnableGIT(bool enable)
{
    {
        plat::MutexLock lock(m_fieldsLock);
        m_fields.enableGIT = enable;
    }
    dropPlugins();
}

bool MivContext::enableSVN() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields.enableSVN;
}

void MivContext::setEnableSVN(bool enable)
{
    {
        plat::MutexLock lock(m_fieldsLock);
        m_fields.enableSVN = enable;
    }
    dropPlugins();
}

// The order matters: the list is dropped first, so whoever asks from the hook or the refresh gets
// a newly built one, and the cache is cleared before the refresh is posted, so the panels do not
// list the old items again. The hook runs with no plug-in lock held.
void MivContext::dropPlugins()
{
    MivPluginsGeneration::advance();
    {
        plat::MutexLock lock(m_pluginsLock);
        m_plugins.reset();
    }
    callHook(&HookSet::pluginsChanged);
    // Open panels list again, so that the badges of a plug-in switched on
    // appear, and those of one switched off go, without a restart. A listing
    // reuses the cached items as they were loaded, icons and badges
    // included: the items are made afresh instead.
    MivLocalFileDataCache::sharedInstance()->clear();
    postTableRefreshPreferencesChangedNotification();
}

QList<MivToolDef> MivContext::tools() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields.tools;
}

// Stored before the hook runs, because the menu is rebuilt from what tools() returns.
void MivContext::setTools(const QList<MivToolDef>& tools)
{
    {
        plat::MutexLock lock(m_fieldsLock);
        m_fields.tools = tools;
    }
    updateTools();
}

void MivContext::updateTools()
{
    callHook(&HookSet::toolsChanged);
}

void MivContext::setToolsChangedHook(std::function<void()> hook)
{
    setHook(&HookSet::toolsChanged, std::move(hook));
}

void MivContext::setPluginsChangedHook(std::function<void()> hook)
{
    setHook(&HookSet::pluginsChanged, std::move(hook));
}

void MivContext::setBeforeSaveHook(std::function<void()> hook)
{
    setHook(&HookSet::beforeSave, std::move(hook));
}

QMap<QString, MivShortcutEntry> MivContext::shortcuts() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields.shortcuts;
}

void MivContext::setShortcuts(const QMap<QString, MivShortcutEntry>& shortcuts)
{
    plat::MutexLock lock(m_fieldsLock);
    m_fields.shortcuts = shortcuts;
}

std::optional<QVariantMap> MivContext::lightColors() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields.lightColors;
}

void MivContext::setLightColors(std::optional<QVariantMap> scheme)
{
    plat::MutexLock lock(m_fieldsLock);
    m_fields.lightColors = std::move(scheme);
}

std::optional<QVariantMap> MivContext::darkColors() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields.darkColors;
}

void MivContext::setDarkColors(std::optional<QVariantMap> scheme)
{
    plat::MutexLock lock(m_fieldsLock);
    m_fields.darkColors = std::move(scheme);
}

// A copy: changing the returned map does not reach the store. Use setDictObject or
// removeDictObject for that.
QVariantMap MivContext::dict() const
{
    plat::MutexLock lock(m_dictLock);
    return m_dict;
}

void MivContext::setDictObject(const QVariant& object, const QString& forKey)
{
    // An invalid value is ignored and does not erase the key; removeDictObject does that. A null
    // key is refused too, while an empty but non-null one is accepted.
    if (!object.isValid() || forKey.isNull())
        return;
    plat::MutexLock lock(m_dictLock);
    m_dict.insert(forKey, object);
}

void MivContext::removeDictObject(const QString& forKey)
{
    plat::MutexLock lock(m_dictLock);
    m_dict.remove(forKey);
}

// --- Operations ---

void MivContext::initContext()
{
    // Runs for each context that load installs, decoded or default.
    createDefaultColorConfiguration();
    // Comes after decoding, so the table is rebuilt around the shortcuts the user saved.
    registerKeys();
}

void MivContext::toggleDualMode()
{
    {
        plat::MutexLock lock(m_fieldsLock);
        // Steps 0, 1, 2, 3 and back to 0; from the default 3 the first call gives 0. A stored
        // value above 3 also wraps to 0. The read and the step share one lock, so two quick calls
        // cannot both start from the same value.
        m_fields.dualMode = m_fields.dualMode >= 3 ? 0 : m_fields.dualMode + 1;
    }
    post(Notify::PanelStructure);
}

// The stored number runs the other way from the result: 0 becomes 2, 2 becomes 0, and 1 stays 1.
// Any other number, or a value that is absent or not a number, gives 1.
int MivContext::sidebarControlSize() const
{
    const QVariant size = sidebarIconsSize();
    if (!plat::ObjectArchiveReader::isNumber(size))
        return 1;
    const qint64 value = size.toLongLong();
    return value == 0 ? 2 : value == 2 ? 0 : 1;
}

// Follows the setting at the time of the call; a criterion already handed out does not change when
// the setting does.
plat::SortCriterion MivContext::caseSensitiveNameSortCriterionForColumn(const QString& key) const
{
    return plat::SortCriterion{key, true,
                               caseSensitiveNameSorting() ? plat::SortCriterion::Comparison::Literal
                                                          : plat::SortCriterion::Comparison::LocalizedStandard};
}

QList<std::shared_ptr<MivContextEntry>> MivContext::sidesSharing(bool Fields::*shared) const
{
    // The entries are collected under the lock but used by the callers after it is released, so no
    // entry method runs while the field lock is held.
    QList<std::shared_ptr<MivContextEntry>> sides;
    plat::MutexLock lock(m_fieldsLock);
    if (!(m_fields.*shared))
        return sides;
    for (const auto& side : {m_fields.left, m_fields.right}) {
        if (side)
            sides.append(side);
    }
    return sides;
}

// Does nothing when favourites are not shared or when the entry has none, so a side without a list
// does not wipe the other's.
void MivContext::updateFavsFromEntry(MivContextEntry& entry)
{
    const auto sides = sidesSharing(&Fields::commonFavs);
    if (sides.isEmpty() || !entry.hasFavs())
        return;
    // Taken as a copy before the loop, because the entry may itself be one of the sides being
    // written.
    const QList<MivFavsEntryData> favs = entry.favs();
    for (const auto& side : sides)
        side->setFavs(favs);
}

// Same rules as for favourites: the history is copied first, and an entry without one leaves both
// sides as they are.
void MivContext::updateHistoryFromEntry(MivContextEntry& entry)
{
    const auto sides = sidesSharing(&Fields::commonHistory);
    if (sides.isEmpty() || !entry.hasHistory())
        return;
    const QList<QUrl> history = entry.history();
    for (const auto& side : sides)
        side->setHistory(history);
}

// Takes the margin off the top and the bottom and leaves x and width alone. With a margin of 2, a
// cell at y 10 with height 20 becomes y 12 with height 16; the default margin 0 changes nothing.
QRectF MivContext::updateCellMargin(const QRectF& rect)
{
    const double m = double(context()->tableRowHeightMargin());
    return QRectF(rect.x(), rect.y() + m, rect.width(), rect.height() - 2 * m);
}

// The field is a weak pointer, so storing the opener here does not keep it alive; its owner has
// to.
void MivContext::setFileOperationContext(const std::shared_ptr<MivFileDataOpener>& context)
{
    {
        plat::MutexLock lock(m_fieldsLock);
        m_fields.fileOperationContext = context;
    }
    MivFileDataHelpers::registerFileDataOpener(context);
}

std::shared_ptr<MivFileDataOpener> MivContext::fileOperationContext() const
{
    plat::MutexLock lock(m_fieldsLock);
    // Null once the opener has been destroyed, or when none was set, so the caller must test it.
    return m_fields.fileOperationContext.lock();
}

QString MivContext::defaultFontFamily()
{
    // Asked once per process and kept, since each new context needs it as the default of fontName.
    // Threads that arrive during the first query wait for it. A font installed later does not
    // change the answer.
    static const QString family = [] {
        const QString found = fontconfigFamily("sans-serif");
        return found.isEmpty() ? QStringLiteral("Sans Serif") : found;
    }();
    return family;
}

QString MivContext::defaultFixedFontFamily()
{
    static const QString family = [] {
        const QString found = fontconfigFamily("monospace");
        return found.isEmpty() ? QStringLiteral("Monospace") : found;
    }();
    return family;
}

void MivContext::preloadFontConfiguration()
{
    // Fontconfig publishes its configuration with a compare-and-swap: a
    // caller that arrives during the load loads one of its own and the
    // loser is freed, so nobody waits for this task.
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async([] {
        if (!FcInit())
            MIV_LOG_WARN(QStringLiteral("The font configuration cannot be loaded"));
    });
}

// Lists the fonts of that family instead of matching, because FcFontMatch answers with the nearest
// substitute and would make an unknown family look present.
bool MivContext::fontExists(const QString& family)
{
    if (family.isEmpty())
        return false;
    FcPattern* pattern = FcPatternCreate();
    // Fontconfig copies the string, so the temporary UTF-8 buffer may go at the end of this
    // statement.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts && fonts->nfont > 0;
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// --- The shared instance ---

std::shared_ptr<MivContext> MivContext::context()
{
    // The usual path: once a context is installed, callers get it without waiting for the settings
    // lock, even during a save.
    if (auto shared = installedContext())
        return shared;
    // Two first callers must not each install a default: test again under
    // the settings lock, which load takes as well (it is recursive).
    plat::RecursiveMutexLock settings(settingsLock());
    if (auto shared = installedContext())
        return shared;
    // Null makes a context with defaults and does not read the archive.
    load(nullptr);
    return installedContext();
}

void MivContext::load(std::shared_ptr<MivContext> context)
{
    MIV_LOG_INFO(QStringLiteral("Load context from data: %1").arg(context ? QStringLiteral("MivContext") : QStringLiteral("(null)")));
    plat::RecursiveMutexLock settings(settingsLock());
    if (!context)
        context = create();
    // Installed before its set-up runs, so code that calls context() during the set-up gets this
    // instance. Otherwise the recursive lock would let it in to load a second one.
    installContext(context);
    initContextWithRegistration(context);
}

void MivContext::initContextWithRegistration(const std::shared_ptr<MivContext>& context)
{
    context->initContext();
    // The file layer is handed the new instance at each load; without this it would go on with the
    // provider and handler registered before.
    MivFileDataHelpers::registerFileDataPropertiesProvider(context);
    MivFileDataHelpers::registerFileDataGuiHandler(context);
    // A saved network place must survive a crash: the Network root has the
    // archive written after each change.
    MivNetworkRootData::setSettingsWriter([] { return installedContext() && saveContext(); });
}

void MivContext::resetForTesting()
{
    // Ends the periodic chain of an earlier test: its pending call finds another generation and
    // returns.
    g_saveGeneration.fetch_add(1);
    g_savingStopped.store(false);
    g_archiveLeftInPlace.store(false);
    setPendingSettingsImport(nullptr);
    // Waits for a save that is writing before the instance goes.
    plat::RecursiveMutexLock settings(settingsLock());
    installContext(nullptr);
}

// --- The archive ---

QString MivContext::pathForContextDataFile()
{
    const QString path = MivSettingsLocations::settingsFileInUse();
    // Made when missing; a failure is met again by the read or the write.
    MivSettingsLocations::makeFolderFor(path, nullptr);
    return path;
}

void MivContext::loadContext()
{
    const QString path = pathForContextDataFile();
    MIV_LOG_INFO(QStringLiteral("Loading context from file '%1'").arg(path));
    plat::Error error;
    QString keptAt;
    std::shared_ptr<MivContext> decoded;
    // Without a root there are two cases: with an error the file could not be used, without one
    // there is nothing to report and the defaults apply quietly.
    if (const auto root = plat::ObjectArchive::readFile(path, &error, &keptAt)) {
        decoded = initWithCoder(*root);
        // The file is a readable archive, but its root object is not of the settings' class. It is
        // treated like a broken file: given an error and moved aside.
        if (!decoded) {
            error = plat::Error(QLatin1String(plat::kFileErrorDomain), 259,
                                QStringLiteral("The settings file could not be read: it holds no settings."));
            keptAt = plat::ObjectArchive::keepAside(path, error);
        }
    }
    // Defaults stand in for a file that is there but unusable; the user is
    // told (by the shell, once) and the broken file is never written over.
    QList<MivSettingsProblem> problems;
    bool archiveLeftInPlace = false;
    if (!decoded && !error.isNull()) {
        MIV_LOG_ERROR(QStringLiteral("Cannot read settings '%1', starting from defaults: %2").arg(path, error.description()));
        problems.append(MivSettingsProblem{path, keptAt, error.localizedDescription()});
        // No kept path means the broken file could not be moved aside. It is then the user's only
        // copy, so saving is blocked for this session.
        archiveLeftInPlace = keptAt.isNull();
    }
    // A problem with the preferences is reported as well, but does not block saving the archive.
    if (const auto defaultsProblem = MivPreferences::sharedInstance().loadProblem())
        problems.append(*defaultsProblem);
    // A null pointer is allowed here: load then creates the defaults.
    load(decoded);
    {
        // Stored after load, on the instance that was really installed, whether decoded or
        // default.
        const auto shared = context();
        plat::MutexLock lock(shared->m_fieldsLock);
        shared->m_fields.loadProblems = problems;
    }
    g_savingStopped.store(false);
    g_archiveLeftInPlace.store(archiveLeftInPlace);
    // fetch_add returns the value before the addition, so the + 1 gives the generation just
    // stored. On a second load the counter goes from 1 to 2, and the timer still carrying 1 stops
    // at its next firing.
    scheduleSave(g_saveGeneration.fetch_add(1) + 1);
}

QList<MivSettingsProblem> MivContext::loadProblems() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields.loadProblems;
}

void MivContext::stopSaving()
{
    // Ends the timer chain at once; the flag below refuses saves that come from elsewhere.
    g_saveGeneration.fetch_add(1);
    // Under the lock, so a save that is writing now is done when this returns.
    plat::RecursiveMutexLock settings(settingsLock());
    g_savingStopped.store(true);
}

void MivContext::saveSettings()
{
    MIV_LOG_INFO(QStringLiteral("Save app's settings on timer"));
    saveContext();
}

bool MivContext::saveContext()
{
    // True when this save must not write; it logs why. The broken file is tested first, so that
    // reason is the one logged when both apply.
    const auto stopped = [] {
        if (g_archiveLeftInPlace.load()) {
            MIV_LOG_WARN(QStringLiteral("Settings are not saved: the unreadable settings file is left as it is"));
            return true;
        }
        if (!g_savingStopped.load())
            return false;
        MIV_LOG_INFO(QStringLiteral("Settings are not saved: an import replaces them"));
        return true;
    };
    if (stopped())
        return false;
    // Runs after the first test, so a refused save does not disturb the window, and before the
    // settings lock is taken, so the window's work does not hold up a load. It must come before
    // encoding, or the file would lack the state the window stores here.
    callHook(&HookSet::beforeSave);
    const QString path = pathForContextDataFile();
    plat::RecursiveMutexLock settings(settingsLock());
    // Again under the lock: a save that waited here while saving stopped
    // must not write.
    if (stopped())
        return false;
    const auto shared = context();
    // A save queued by a worker may run after the settings were let go.
    if (!shared)
        return false;
    MIV_LOG_DEBUG(QStringLiteral("Writing context to '%1' %2").arg(path, QStringLiteral("MivContext")));
    plat::Error error;
    // Written whole beside the old file and renamed over it: a crash or a
    // full disk leaves the previous settings readable.
    if (!plat::ObjectArchive::writeFile(path, shared->encodeWithCoder(), &error)) {
        MIV_LOG_ERROR(QStringLiteral("Cannot save settings to '%1': %2").arg(path, error.description()));
        return false;
    }
    return true;
}

plat::ArchivedObject MivContext::encodeWithCoder() const
{
    // One copy of the fields, so the archive never mixes values from before
    // and after a change made meanwhile.
    return MivContextCoder::encode(MivContextCoder::Values{fields(), dict()});
}

std::shared_ptr<MivContext> MivContext::initWithCoder(const plat::ArchivedObject& object)
{
    // The class name is the only test here; null tells loadContext that the file holds no
    // settings.
    if (object.className != QLatin1String(MivContextCoder::kClassName))
        return nullptr;
    auto context = create();
    // Decoding starts from the defaults of a new context, so a field the decoder does not touch
    // keeps its default.
    MivContextCoder::Values values{context->fields(), context->dict()};
    // Decoding sets the fields directly: nothing is posted.
    MivContextCoder::decode(plat::ObjectArchiveReader(object), values);
    {
        plat::MutexLock lock(context->m_fieldsLock);
        context->m_fields = std::move(values.fields);
    }
    // The field lock was released by the block above, so the two locks are not held together. The
    // context is returned without being installed; load does that.
    plat::MutexLock lock(context->m_dictLock);
    context->m_dict = std::move(values.dict);
    return context;
}
