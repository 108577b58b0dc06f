#pragma once

#include "platform/ArchivedObject.h"
#include "platform/Wildcard.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// One exclusion rule of the find-files dialog: wildcard tokens with an
// on/off switch. An entry whose name matches a token of an active rule is
// neither tested nor reported, and a folder is not entered.
//
// Unlike the name pattern a token gets no implicit "*" around it: it must
// match the whole name, case ignored. The compiled tokens are derived from
// the typed ones and never stored. A copy shares the compiled patterns
// (immutable), so rules can be handed to a search worker by value.
class MivSearchExclusionItem
{
public:
    static constexpr const char* kClassName = "MivSearchExclusionItem";

    MivSearchExclusionItem() = default;
    explicit MivSearchExclusionItem(const QStringList& tokens, bool active = true);

    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    QStringList tokens() const { return m_tokens; }
    // Recompiles at once, so the patterns always match the tokens.
    void setTokens(const QStringList& tokens);
    // One per non-empty token, in token order.
    qsizetype patternCount() const { return m_patterns.size(); }

    // true when the rule is active and a token matches the whole name.
    bool checkExcluded(const QString& name) const;

    // true when any rule, in list order, excludes the last component of the
    // path (a POSIX path, or an item's saving key).
    static bool checkExcluded(const std::vector<MivSearchExclusionItem>& rules, const QString& path);

    plat::ArchivedObject encodeWithCoder() const;
    // None for an object whose tokens are not a list of texts.
    static std::optional<MivSearchExclusionItem> initWithCoder(const plat::ArchivedObject& object);

private:
    bool m_active = true;
    QStringList m_tokens;
    std::vector<std::shared_ptr<const plat::Wildcard>> m_patterns;
};

Q_DECLARE_METATYPE(MivSearchExclusionItem)
