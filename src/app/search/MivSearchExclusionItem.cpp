/*
 * Keeps entries out of a search by matching their names against wildcard rules, and converts a
 * rule to and from its archived form. The typed tokens are the source: the constructor and
 * initWithCoder() both pass them through setTokens(), which derives the compiled patterns. The
 * check over a list of rules cuts the path down to its last component once, then asks the rules in
 * turn until one matches.
 */
#include "app/search/MivSearchExclusionItem.h"

#include <QVariantList>

namespace {

// Trailing slashes are dropped first, so "/a/b/" gives "b". One character is always kept, and "/"
// therefore ends up as an empty name.
QString lastPathComponent(const QString& path)
{
    QStringView view(path);
    while (view.size() > 1 && view.endsWith(u'/'))
        view.chop(1);
    const qsizetype slash = view.lastIndexOf(u'/');
    return (slash < 0 ? view : view.mid(slash + 1)).toString();
}

} // namespace

MivSearchExclusionItem::MivSearchExclusionItem(const QStringList& tokens, bool active)
    : m_active(active)
{
    setTokens(tokens);
}

void MivSearchExclusionItem::setTokens(const QStringList& tokens)
{
    m_tokens = tokens;
    m_patterns.clear();
    for (const QString& token : tokens) {
        // An empty token gets no pattern but stays in m_tokens, so positions in the two lists can
        // differ.
        if (token.isEmpty())
            continue;
        m_patterns.push_back(std::make_shared<const plat::Wildcard>(token, plat::Wildcard::CaseInsensitive));
    }
}

bool MivSearchExclusionItem::checkExcluded(const QString& name) const
{
    // An empty name is never excluded, not even by "*".
    if (!m_active || name.isEmpty())
        return false;
    for (const auto& pattern : m_patterns) {
        if (pattern->matches(name))
            return true;
    }
    return false;
}

bool MivSearchExclusionItem::checkExcluded(const std::vector<MivSearchExclusionItem>& rules, const QString& path)
{
    if (path.isEmpty() || rules.empty())
        return false;
    const QString name = lastPathComponent(path);
    for (const MivSearchExclusionItem& rule : rules) {
        if (rule.checkExcluded(name))
            return true;
    }
    return false;
}

plat::ArchivedObject MivSearchExclusionItem::encodeWithCoder() const
{
    plat::ArchivedObject object;
    object.className = QString::fromLatin1(kClassName);
    QVariantList tokens;
    for (const QString& token : m_tokens)
        tokens.append(token);
    object.entries = {{QStringLiteral("active"), m_active}, {QStringLiteral("tokens"), tokens}};
    return object;
}

// Missing entries are tolerated: without "active" the rule is on, and without "tokens" it has no
// patterns and excludes nothing. An entry of the wrong type refuses the whole object.
std::optional<MivSearchExclusionItem> MivSearchExclusionItem::initWithCoder(const plat::ArchivedObject& object)
{
    MivSearchExclusionItem item;
    if (const QVariant* active = object.find(QStringLiteral("active"))) {
        if (active->metaType().id() != QMetaType::Bool)
            return std::nullopt;
        item.m_active = active->toBool();
    }
    QStringList tokens;
    if (const QVariant* stored = object.find(QStringLiteral("tokens"))) {
        // encodeWithCoder() writes a QVariantList; a QStringList is accepted as well.
        if (stored->metaType().id() == QMetaType::QStringList) {
            tokens = stored->toStringList();
        } else if (stored->metaType().id() == QMetaType::QVariantList) {
            for (const QVariant& token : stored->toList()) {
                // toString() would turn a number into text, so the type is checked before
                // converting.
                if (token.metaType().id() != QMetaType::QString)
                    return std::nullopt;
                tokens.append(token.toString());
            }
        } else {
            return std::nullopt;
        }
    }
    item.setTokens(tokens);
    return item;
}
