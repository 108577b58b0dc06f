#pragma once

#include "platform/Wildcard.h"

#include <QColor>
#include <QList>
#include <QString>

#include <memory>

// One colouring rule as the items match it: the compiled name wildcards, the
// optional permission wildcard and the colour it gives. The settings compile
// their rules into these (the file layer never sees the stored rule), and a
// list of them is read by every loading thread at once, so it is immutable.
class MivColorDefinition
{
public:
    MivColorDefinition(QList<std::shared_ptr<const plat::Wildcard>> regexes,
                       std::shared_ptr<const plat::Wildcard> attrsRegex, QColor color)
        : m_regexes(std::move(regexes))
        , m_attrsRegex(std::move(attrsRegex))
        , m_color(color)
    {
    }

    const QList<std::shared_ptr<const plat::Wildcard>>& regexes() const { return m_regexes; }
    // Null for a rule without attributes.
    const std::shared_ptr<const plat::Wildcard>& attrsRegex() const { return m_attrsRegex; }
    // Invalid: the rule gives no colour and is passed over.
    QColor color() const { return m_color; }

    // Whether the rule matches a name with that symbolic permission string
    // ("---" when the permissions are not known). A rule with attributes
    // needs them to match, unless the permissions are not known; a rule
    // with names needs one of them to match the whole name; a rule of
    // attributes alone never matches unknown permissions.
    bool matches(const QString& name, const QString& symbolicPerms) const;
    // The same for a name prepared once for every rule (case-insensitive,
    // as the rules are compiled).
    bool matches(const plat::Wildcard::Text& name, const QString& symbolicPerms) const;

private:
    const QList<std::shared_ptr<const plat::Wildcard>> m_regexes;
    const std::shared_ptr<const plat::Wildcard> m_attrsRegex;
    const QColor m_color;
};

using MivColorDefinitionPtr = std::shared_ptr<const MivColorDefinition>;
using MivColorDefinitionList = QList<MivColorDefinitionPtr>;
