/*
 * Decides whether one colouring rule applies to an item, testing permissions first and then the
 * names, where one hit is enough.
 */
#include "FileData/MivColorDefinition.h"

bool MivColorDefinition::matches(const QString& name, const QString& symbolicPerms) const
{
    if (name.isEmpty())
        return false;
    return matches(plat::Wildcard::Text(name, plat::Wildcard::CaseInsensitive), symbolicPerms);
}

bool MivColorDefinition::matches(const plat::Wildcard::Text& name, const QString& symbolicPerms) const
{
    if (name.text().isEmpty())
        return false;
    // With "---" the attribute test is skipped and the names alone decide, so an empty name list
    // ends in false.
    if (m_attrsRegex && symbolicPerms != QLatin1String("---")) {
        if (!m_attrsRegex->matches(symbolicPerms))
            return false;
        if (m_regexes.isEmpty())
            return true;
    }
    for (const auto& regex : m_regexes) {
        if (regex->matches(name))
            return true;
    }
    return false;
}
