/*
 * Keeps one table for the whole process that maps a style's name to its class name and a factory.
 * The bar's own looks are entered on first use; style classes handed over later replace them under
 * the same name or add a new one. The table is touched only under its lock, and create runs the
 * factory after letting the lock go. Reading names, titles and classes serves the preferences and
 * the check in installRegistrar.
 */
#include "app/tabs/MivTabStyleRegistry.h"

#include "app/settings/MivContext.h"
#include "app/tabs/MivUnifiedTabStyle.h"
#include "app/tabs/MivCardTabStyle.h"
#include "app/tabs/MivFlatTabStyle.h"
#include "app/tabs/MivTabStyle.h"
#include "platform/Mutex.h"

#include <QCoreApplication>
#include <QMap>

#include <algorithm>

namespace {

// The bar's own looks, before the program replaces them.
class OwnStyle final : public MivTabStyle
{
public:
    explicit OwnStyle(QString name) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }

private:
    QString m_name;
};

// The class name tells who provides a style: a name still held by the bar's own look reports
// OwnStyle.
struct Entry
{
    QString className;
    MivTabStyleRegistry::Factory factory;
};

struct Registry
{
    plat::Mutex lock;
    QMap<QString, Entry> styles MIV_GUARDED_BY(lock);
    bool seeded MIV_GUARDED_BY(lock) = false;
};

Registry& registry()
{
    // Built on first use, so a call made during static initialisation finds a ready registry.
    static Registry instance;
    return instance;
}

// Must run before the table is read or changed. If seeding came after a registration, it would
// overwrite a program style with the bar's own look.
void seedLocked(Registry& r) MIV_REQUIRES(r.lock)
{
    if (r.seeded)
        return;
    // The flag, not an empty table, marks seeding as done, so a style that was unregistered stays
    // away.
    r.seeded = true;
    for (const char* name : {MivCardTabStyle::kName, MivUnifiedTabStyle::kName}) {
        const QString styleName = QString::fromLatin1(name);
        // The name is captured by value because the factory outlives this loop.
        r.styles.insert(styleName, {QStringLiteral("OwnStyle"), [styleName] { return std::make_unique<OwnStyle>(styleName); }});
    }
}

} // namespace

void MivTabStyleRegistry::registerStyle(const QString& name, const QString& className, Factory factory)
{
    Registry& r = registry();
    plat::MutexLock lock(r.lock);
    seedLocked(r);
    // insert replaces an entry already held under the name, so the last registration wins.
    r.styles.insert(name, {className, std::move(factory)});
}

void MivTabStyleRegistry::unregisterStyle(const QString& name)
{
    Registry& r = registry();
    plat::MutexLock lock(r.lock);
    seedLocked(r);
    r.styles.remove(name);
}

bool MivTabStyleRegistry::registerStyleClass(const QString& className)
{
    // This name is not among the seeded ones, so there is no look of the bar's own to remove
    // first.
    if (className == QLatin1String("MivFlatTabStyle")) {
        registerStyle(QString::fromLatin1(MivFlatTabStyle::kName), className,
                      [] { return std::make_unique<MivFlatTabStyle>(); });
        return true;
    }
    if (className == QLatin1String("MivCardTabStyle")) {
        unregisterStyle(QString::fromLatin1(MivCardTabStyle::kName));
        registerStyle(QString::fromLatin1(MivCardTabStyle::kName), className, [] { return std::make_unique<MivCardTabStyle>(); });
        return true;
    }
    if (className == QLatin1String("MivUnifiedTabStyle")) {
        unregisterStyle(QString::fromLatin1(MivUnifiedTabStyle::kName));
        registerStyle(QString::fromLatin1(MivUnifiedTabStyle::kName), className, [] { return std::make_unique<MivUnifiedTabStyle>(); });
        return true;
    }
    return false;
}

void MivTabStyleRegistry::installRegistrar()
{
    // The flat style's name is never seeded, so an empty class name here means that its class has
    // not been registered yet. Once it has, classNameOf returns MivFlatTabStyle and the settings
    // are left alone.
    if (classNameOf(QString::fromLatin1(MivFlatTabStyle::kName)).isEmpty())
        MivContext::setTabStyleRegistrar([](const QString& className) { registerStyleClass(className); });
}

QStringList MivTabStyleRegistry::styleNames()
{
    QStringList names;
    {
        Registry& r = registry();
        plat::MutexLock lock(r.lock);
        seedLocked(r);
        names = r.styles.keys();
    }
    // The map's keys come in case-sensitive order, with "Card" before "beta"; this puts "beta"
    // first. It sorts a copy, so the lock is no longer needed.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

QString MivTabStyleRegistry::displayTitle(const QString& name)
{
    // Stored names that name another program's look; a style added later
    // under a plain name shows that name.
    static const struct
    {
        const char* name;
        const char* title;
    } kTitles[] = {
        // Flat tabs filling the bar's width, unselected ones in a darker fill.
        {MivFlatTabStyle::kName, QT_TRANSLATE_NOOP("MivTabStyleRegistry", "Flat")},
        // The selected tab drawn in the title bar's colour, joined to the panel.
        {MivUnifiedTabStyle::kName, QT_TRANSLATE_NOOP("MivTabStyleRegistry", "Unified")},
    };
    // The table holds source texts only; translating at each call follows a change of language.
    for (const auto& entry : kTitles) {
        if (name == QLatin1String(entry.name))
            return QCoreApplication::translate("MivTabStyleRegistry", entry.title);
    }
    return name;
}

QString MivTabStyleRegistry::classNameOf(const QString& name)
{
    Registry& r = registry();
    plat::MutexLock lock(r.lock);
    seedLocked(r);
    // An unknown name yields a default Entry, whose class name is empty.
    return r.styles.value(name).className;
}

std::unique_ptr<MivTabStyle> MivTabStyleRegistry::create(const QString& name)
{
    Factory factory;
    {
        Registry& r = registry();
        plat::MutexLock lock(r.lock);
        seedLocked(r);
        // The factory is copied out and run after the lock is released, so it may itself call the
        // registry.
        factory = r.styles.value(name).factory;
    }
    // An unknown name gives an empty std::function; calling that would throw, hence the test.
    return factory ? factory() : nullptr;
}

void MivTabStyleRegistry::resetForTesting()
{
    Registry& r = registry();
    plat::MutexLock lock(r.lock);
    r.styles.clear();
    // Lets the next access enter the bar's own looks again.
    r.seeded = false;
}
