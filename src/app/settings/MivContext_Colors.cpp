/*
 * Chooses between a light and a dark colour scheme and compiles the chosen scheme's rules.
 * updateColorDefs asks isDarkMode, notes the answer in m_fields, reads colorArray from the
 * matching scheme and stores the results, which the getters hand out as copies. m_fieldsLock
 * guards the schemes and results, while the dark mode provider has a lock of its own. After a
 * change to a scheme the compiled rules stay old until updateColorDefs runs; updateColors runs it
 * and announces the change as well.
 */
#include "app/settings/MivContext.h"

#include "FileData/Local/MivLocalFileDataCache.h"
#include "app/settings/MivDefaultColorRules.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

struct DarkModeProvider
{
    plat::Mutex lock;
    std::function<bool()> provider MIV_GUARDED_BY(lock);
};

DarkModeProvider& darkModeProvider()
{
    // A function-local static is built on first use, so a provider can be registered even during
    // static initialisation.
    static DarkModeProvider registered;
    return registered;
}

// A rule takes part when it compiles to a permission expression or to at
// least one name expression; anything else could never match.
bool isActive(const MivColorDef& rule) { return rule.attrsRegex || !rule.regexes.isEmpty(); }

} // namespace

bool MivContext::isDarkMode()
{
    std::function<bool()> provider;
    {
        DarkModeProvider& registered = darkModeProvider();
        plat::MutexLock lock(registered.lock);
        // Copied so that the call below runs unlocked; a provider that registers another one would
        // otherwise meet a lock its own caller holds.
        provider = registered.provider;
    }
    if (provider)
        return provider();
    // Without a QGuiApplication there is no palette to judge, and the answer is light.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return plat::Color::isDarkPalette(QGuiApplication::palette());
    return false;
}

void MivContext::setDarkModeProvider(std::function<bool()> provider)
{
    DarkModeProvider& registered = darkModeProvider();
    plat::MutexLock lock(registered.lock);
    // An empty function brings back the palette test.
    registered.provider = std::move(provider);
}

void MivContext::createDefaultColorConfiguration()
{
    {
        // The inner block releases the lock before updateColorDefs, which takes the same one. A
        // scheme that exists is kept, its rules included.
        plat::MutexLock lock(m_fieldsLock);
        if (!m_fields.lightColors) {
            m_fields.lightColors = MivDefaultColorRules::createColorsConfiguration();
            m_fields.lightColors->insert(QStringLiteral("colorArray"), MivDefaultColorRules::lightRules());
        }
        if (!m_fields.darkColors) {
            m_fields.darkColors = MivDefaultColorRules::createColorsConfiguration();
            m_fields.darkColors->insert(QStringLiteral("colorArray"), MivDefaultColorRules::darkRules());
        }
    }
    updateColorDefs();
}

void MivContext::createDefaultLightColorArray()
{
    plat::MutexLock lock(m_fieldsLock);
    // Replaces the rules alone and leaves the scheme's other entries; an absent scheme is not
    // created.
    if (m_fields.lightColors)
        m_fields.lightColors->insert(QStringLiteral("colorArray"), MivDefaultColorRules::lightRules());
}

void MivContext::createDefaultDarkColorArray()
{
    plat::MutexLock lock(m_fieldsLock);
    if (m_fields.darkColors)
        m_fields.darkColors->insert(QStringLiteral("colorArray"), MivDefaultColorRules::darkRules());
}

void MivContext::resetColorsToDefault()
{
    plat::MutexLock lock(m_fieldsLock);
    if (m_fields.lightColors)
        MivDefaultColorRules::resetToDefaultColorScheme(*m_fields.lightColors);
    if (m_fields.darkColors)
        MivDefaultColorRules::resetToDefaultColorScheme(*m_fields.darkColors);
}

QVariantMap MivContext::currentColors() const
{
    plat::MutexLock lock(m_fieldsLock);
    // While the appearance is undetermined neither scheme is current, and the answer is an empty
    // map.
    if (!m_fields.currentIsDark)
        return QVariantMap();
    return (*m_fields.currentIsDark ? m_fields.darkColors : m_fields.lightColors).value_or(QVariantMap());
}

void MivContext::setCurrentColorsValue(const QString& key, const QVariant& value)
{
    plat::MutexLock lock(m_fieldsLock);
    if (!m_fields.currentIsDark)
        return;
    // Bound by reference, so the insert below changes the stored scheme and not a copy.
    auto& scheme = *m_fields.currentIsDark ? m_fields.darkColors : m_fields.lightColors;
    if (scheme)
        scheme->insert(key, value);
}

std::optional<QList<MivColorDef>> MivContext::attributeColorDefs() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields.attributeColorDefs;
}

void MivContext::updateCurrentColors()
{
    // Asked before m_fieldsLock is taken, so a provider that reads the settings does not run under
    // it.
    const bool dark = isDarkMode();
    plat::MutexLock lock(m_fieldsLock);
    m_fields.currentIsDark = dark;
}

void MivContext::updateColorDefs()
{
    updateCurrentColors();
    QList<MivColorDef> active;
    for (const QVariant& value : currentColors().value(QStringLiteral("colorArray")).toList()) {
        if (value.metaType() != QMetaType::fromType<MivColorDef>())
            continue;
        // A copy, so compiling leaves the rule in the scheme untouched.
        MivColorDef rule = value.value<MivColorDef>();
        rule.calculatePattern();
        if (isActive(rule))
            active.append(rule);
    }
    // System colours of the rules follow the appearance: they are resolved
    // again whenever the rules are compiled, which an appearance change does.
    const QPalette palette = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::palette()
                                                                                          : QPalette();
    MivColorDefinitionList definitions;
    for (const MivColorDef& rule : active)
        definitions.append(rule.colorDefinition(palette));
    // Compiling runs unlocked; both results are then stored under one lock, so they change
    // together.
    plat::MutexLock lock(m_fieldsLock);
    m_fields.attributeColorDefs = active;
    m_fields.colorDefinitions = definitions;
}

MivColorDefinitionList MivContext::colorDefinitions() const
{
    plat::MutexLock lock(m_fieldsLock);
    return m_fields.colorDefinitions;
}

void MivContext::updateColors()
{
    updateColorDefs();
    // The order matters: a table that reloads on the notification must find the new rules and an
    // emptied cache.
    MivLocalFileDataCache::sharedInstance()->clear();
    postTablePreferencesChangedNotification();
}
