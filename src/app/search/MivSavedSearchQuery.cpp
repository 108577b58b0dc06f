/*
 * Turns the text of a metadata query into a tree of nodes and tests files against that tree. The
 * Parser reads the text by recursive descent and checks each comparison as it builds it, so
 * evaluation can rely on the pattern, type, number or date being there. What it cannot read or
 * search it throws as a Refusal, which parse() catches and hands out as an error. Relative dates
 * are worked out while parsing, from the time passed in, so a parsed query does not move with the
 * clock. The finished tree is not changed again: matches() walks it with all the facts of an
 * entry, matchesName() with the name alone, which may leave the answer open.
 */
#include "app/search/MivSavedSearchQuery.h"

#include "FileData/MivErrorPresenter.h"
#include "app/search/MivSearchCriteria.h"
#include "app/search/MivTagQuery.h"
#include "platform/Error.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Wildcard.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivSavedSearchQuery", text); }

enum class Comparison { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual };

QString comparisonText(Comparison op)
{
    switch (op) {
    case Comparison::Equal:
        return QStringLiteral("==");
    case Comparison::NotEqual:
        return QStringLiteral("!=");
    case Comparison::Less:
        return QStringLiteral("<");
    case Comparison::Greater:
        return QStringLiteral(">");
    case Comparison::LessOrEqual:
        return QStringLiteral("<=");
    case Comparison::GreaterOrEqual:
        return QStringLiteral(">=");
    }
    return {};
}

// Both sides have to be of one type, so callers convert first: sizes to double, dates to
// milliseconds since the epoch.
template <typename T>
bool compare(const T& left, Comparison op, const T& right)
{
    switch (op) {
    case Comparison::Equal:
        return left == right;
    case Comparison::NotEqual:
        return left != right;
    case Comparison::Less:
        return left < right;
    case Comparison::Greater:
        return left > right;
    case Comparison::LessOrEqual:
        return left <= right;
    case Comparison::GreaterOrEqual:
        return left >= right;
    }
    return false;
}

// A content type the search can tell by a name's extension: the MIME types
// whose names start with an entry ending in "/", or that are or inherit an
// entry.
struct TypeRule
{
    const char* identifier;
    std::vector<const char*> mimeTypes; // empty: folders
};

const std::vector<TypeRule>& typeRules()
{
    // Identifiers must be written in lower case here, since typeRuleFor lowers only the text it
    // looks up. "public.text" needs both entries: "text/" takes the types named so, "text/plain"
    // also those that inherit it under another name, such as application/x-shellscript.
    static const std::vector<TypeRule> rules = {
        {"public.folder", {}},
        {"public.directory", {}},
        {"public.image", {"image/"}},
        {"public.jpeg", {"image/jpeg"}},
        {"public.png", {"image/png"}},
        {"com.compuserve.gif", {"image/gif"}},
        {"public.tiff", {"image/tiff"}},
        {"public.svg-image", {"image/svg+xml"}},
        {"public.heic", {"image/heic"}},
        {"public.movie", {"video/"}},
        {"public.video", {"video/"}},
        {"public.mpeg-4", {"video/mp4"}},
        {"public.audio", {"audio/"}},
        {"public.mp3", {"audio/mpeg"}},
        {"public.audiovisual-content", {"video/", "audio/"}},
        {"public.text", {"text/", "text/plain"}},
        {"public.plain-text", {"text/plain"}},
        {"public.utf8-plain-text", {"text/plain"}},
        {"public.html", {"text/html"}},
        {"public.xml", {"application/xml"}},
        {"public.json", {"application/json"}},
        {"com.adobe.pdf", {"application/pdf"}},
        {"public.zip-archive", {"application/zip"}},
        {"com.pkware.zip-archive", {"application/zip"}},
        {"public.archive",
         {"application/zip", "application/x-tar", "application/x-compressed-tar", "application/gzip",
          "application/x-bzip2-compressed-tar", "application/x-xz-compressed-tar", "application/x-7z-compressed",
          "application/vnd.rar"}},
        {"com.microsoft.word.doc", {"application/msword"}},
        {"org.openxmlformats.wordprocessingml.document",
         {"application/vnd.openxmlformats-officedocument.wordprocessingml.document"}},
        {"public.spreadsheet",
         {"application/vnd.oasis.opendocument.spreadsheet", "application/vnd.ms-excel",
          "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "text/csv"}},
        {"public.presentation",
         {"application/vnd.oasis.opendocument.presentation", "application/vnd.ms-powerpoint",
          "application/vnd.openxmlformats-officedocument.presentationml.presentation"}},
    };
    return rules;
}

// The pointer leads into the static table, which is not changed after it is built, so a node may
// keep it. An unknown identifier gives null.
const TypeRule* typeRuleFor(const QString& identifier)
{
    const QString lower = identifier.toLower();
    for (const TypeRule& rule : typeRules()) {
        if (lower == QLatin1String(rule.identifier))
            return &rule;
    }
    return nullptr;
}

bool typeMatches(const TypeRule& rule, const MivSavedSearchFacts& facts)
{
    if (rule.mimeTypes.empty())
        return facts.isFolder;
    if (facts.isFolder)
        return false;
    // The database is shared and thread-safe; a name alone is looked up by
    // its extension, never by reading the file.
    static const QMimeDatabase database;
    const QMimeType mime = database.mimeTypeForFile(facts.name, QMimeDatabase::MatchExtension);
    // An extension the database does not know gives its default type, which counts as no type at
    // all. A "!=" comparison on the type therefore holds for such a file.
    if (mime.isDefault())
        return false;
    for (const char* type : rule.mimeTypes) {
        const QString name = QString::fromLatin1(type);
        // "photo.png" is image/png: it matches "image/" by the start of its name, and "image/png"
        // because a type also inherits itself.
        if (name.endsWith(u'/') ? mime.name().startsWith(name) : mime.inherits(name))
            return true;
    }
    return false;
}

enum class Field { Name, Tags, Type, Size, Modified, Created };

// The attributes the search knows, by the names the query language gives them.
std::optional<Field> fieldFor(const QString& attribute)
{
    // Names are looked up with their case as written. Several share one field, so the three size
    // attributes all compare the same number. An attribute missing here is refused while parsing,
    // not treated as empty.
    static const QHash<QString, Field> fields = {
        {QStringLiteral("kMDItemFSName"), Field::Name},
        {QStringLiteral("kMDItemDisplayName"), Field::Name},
        {QStringLiteral("kMDItemUserTags"), Field::Tags},
        {QStringLiteral("kMDItemContentType"), Field::Type},
        {QStringLiteral("kMDItemContentTypeTree"), Field::Type},
        {QStringLiteral("kMDItemFSSize"), Field::Size},
        {QStringLiteral("kMDItemLogicalSize"), Field::Size},
        {QStringLiteral("kMDItemPhysicalSize"), Field::Size},
        {QStringLiteral("kMDItemFSContentChangeDate"), Field::Modified},
        {QStringLiteral("kMDItemContentModificationDate"), Field::Modified},
        {QStringLiteral("kMDItemFSCreationDate"), Field::Created},
        {QStringLiteral("kMDItemContentCreationDate"), Field::Created},
    };
    const auto found = fields.constFind(attribute);
    if (found == fields.cend())
        return std::nullopt;
    return *found;
}

// The tags of one entry, read once however often the query asks.
struct Evaluation
{
    const MivSavedSearchFacts& facts;
    std::optional<QStringList> tags;

    // The optional keeps "not read yet" apart from "read, and there are none", so an entry without
    // tags is not read again for each tag comparison.
    const QStringList& entryTags()
    {
        if (!tags)
            tags = MivSavedSearchQuery::tagsAt(facts.path);
        return *tags;
    }
};

} // namespace

// One type serves all kinds of node, and only the members of its kind are filled. A Not has
// exactly one child, an And or Or at least two, as the parser drops the node around a single one.
// A Compare has no children; its pattern is set for names and tags only, its type for content
// types only.
struct MivSavedSearchQuery::Node
{
    enum class Kind { And, Or, Not, Constant, Compare };

    Kind kind = Kind::Constant;
    std::vector<std::unique_ptr<const Node>> children;
    bool constant = false;

    // A comparison: the attribute as written, what it stands for, and the value.
    QString attribute;
    Field field = Field::Name;
    Comparison op = Comparison::Equal;
    // Texts: the pattern, its modifiers, and the compiled wildcard.
    QString text;
    QString modifiers;
    std::shared_ptr<const plat::Wildcard> pattern;
    bool words = false;
    const TypeRule* type = nullptr;
    double number = 0;
    QDateTime date;
    QString valueText; // as written, for the description

    // Needs a pattern, so it is for names and tags only. With words set, the pattern is tried on
    // each word alone: "report 2.txt" is tried as "report", "2" and "txt". A subject without a
    // letter or digit has no words and cannot match.
    bool textMatches(const QString& subject) const
    {
        if (!words)
            return pattern->matches(subject);
        const QStringList parts = wordsOf(subject);
        return std::any_of(parts.cbegin(), parts.cend(), [&](const QString& word) { return pattern->matches(word); });
    }

    bool evaluate(Evaluation& entry) const
    {
        switch (kind) {
        case Kind::Constant:
            return constant;
        case Kind::Not:
            return !children.front()->evaluate(entry);
        case Kind::And:
            // Stops at the first child that fails, as the Or below stops at the first that holds.
            // The tags are thus read only when the parts written before them did not settle the
            // answer.
            return std::all_of(children.cbegin(), children.cend(),
                               [&](const auto& child) { return child->evaluate(entry); });
        case Kind::Or:
            return std::any_of(children.cbegin(), children.cend(),
                               [&](const auto& child) { return child->evaluate(entry); });
        case Kind::Compare:
            break;
        }
        const MivSavedSearchFacts& facts = entry.facts;
        // Holds the answer to "==" for names, tags and types; "!=" is turned round once at the
        // end. Sizes and dates return directly, because compare() already knows the operator and a
        // second turn would undo it.
        bool result = false;
        switch (field) {
        case Field::Name:
            result = textMatches(facts.name);
            break;
        case Field::Tags: {
            const QStringList& tags = entry.entryTags();
            // Any tag may match, so "!=" means that none does: an entry tagged red and blue fails
            // kMDItemUserTags != "red".
            result = std::any_of(tags.cbegin(), tags.cend(), [&](const QString& tag) { return textMatches(tag); });
            break;
        }
        case Field::Type:
            result = typeMatches(*type, facts);
            break;
        case Field::Size:
            // A folder has no size: no size comparison holds for it.
            return !facts.isFolder && compare(double(facts.size), op, number);
        case Field::Modified:
        case Field::Created: {
            // Where no creation date is known, the modification date stands in for it. With
            // neither, no comparison holds, not even "!=". Equality is to the millisecond, so ==
            // $time.today fits only a file dated at the very start of the day.
            const QDateTime value = field == Field::Created && facts.created.isValid() ? facts.created : facts.modified;
            return value.isValid() && compare(value.toMSecsSinceEpoch(), op, date.toMSecsSinceEpoch());
        }
        }
        return op == Comparison::NotEqual ? !result : result;
    }

    // Answers from the name alone with three values, and must say Unknown wherever evaluate()
    // could still go either way with the other facts. A wrong Yes or No here would contradict
    // matches().
    Verdict verdictForName(const QString& name) const
    {
        switch (kind) {
        case Kind::Constant:
            return constant ? Verdict::Yes : Verdict::No;
        case Kind::Not: {
            const Verdict inner = children.front()->verdictForName(name);
            // The opposite of Unknown is still Unknown; only a known answer is turned round.
            return inner == Verdict::Unknown ? inner : inner == Verdict::Yes ? Verdict::No : Verdict::Yes;
        }
        case Kind::And:
        case Kind::Or: {
            // Either side may decide alone; otherwise the name cannot.
            const Verdict deciding = kind == Kind::And ? Verdict::No : Verdict::Yes;
            bool unknown = false;
            // An Unknown child does not end the loop, since a later one may still decide. For
            // kMDItemFSSize > 100 && kMDItemFSName == "*.txt", the size is Unknown, yet "a.png"
            // fails the name and the whole is No; "a.txt" passes it and the whole stays Unknown.
            for (const auto& child : children) {
                const Verdict verdict = child->verdictForName(name);
                if (verdict == deciding)
                    return deciding;
                unknown = unknown || verdict == Verdict::Unknown;
            }
            return unknown ? Verdict::Unknown : kind == Kind::And ? Verdict::Yes : Verdict::No;
        }
        case Kind::Compare:
            break;
        }
        if (field != Field::Name)
            return Verdict::Unknown;
        // The inequality flips the match for "!=": a name that fits the pattern gives true !=
        // true, hence No.
        const bool matched = textMatches(name) != (op == Comparison::NotEqual);
        return matched ? Verdict::Yes : Verdict::No;
    }

    // Parentheses around each group show how the text was understood. InRange(kMDItemFSSize, 1, 5)
    // comes out as (kMDItemFSSize >= 1 && kMDItemFSSize <= 5), and a single "=" as "==".
    QString describe() const
    {
        switch (kind) {
        case Kind::Constant:
            return constant ? QStringLiteral("true") : QStringLiteral("false");
        case Kind::Not:
            return QStringLiteral("!") + children.front()->describe();
        case Kind::And:
        case Kind::Or: {
            QStringList parts;
            for (const auto& child : children)
                parts.append(child->describe());
            return u'(' + parts.join(kind == Kind::And ? QStringLiteral(" && ") : QStringLiteral(" || ")) + u')';
        }
        case Kind::Compare:
            break;
        }
        return attribute + u' ' + comparisonText(op) + u' ' + valueText;
    }
};

namespace {

using Node = MivSavedSearchQuery::Node;
using NodePtr = std::unique_ptr<const Node>;

// A refusal: what the query says that cannot be read or searched.
struct Refusal
{
    QString message;
};

// Each method starts at m_at and leaves it behind what it has read. "||" binds loosest, then "&&",
// then "!", so a || b && c becomes Or(a, And(b, c)). One object reads one text once.
class Parser
{
public:
    // Local time, because "today", "this_week" and the like are taken from the calendar day of
    // m_now.
    Parser(const QString& text, const QDateTime& now)
        : m_text(text)
        , m_now(now.toLocalTime())
    {
    }

    NodePtr parseAll()
    {
        NodePtr root = parseOr(0);
        skipSpace();
        // parseOr stops at the first thing it cannot join on, so a leftover has to be refused
        // here: "true)" fails at character 5 instead of passing as "true".
        if (m_at < m_text.size())
            syntax(tr("unexpected text"));
        return root;
    }

private:
    // Counts characters from 1 and reports where reading stopped, which for a value of the wrong
    // kind is just behind that value. Being noreturn, it lets callers go on as if the checked
    // condition held.
    [[noreturn]] void syntax(const QString& what) const
    {
        throw Refusal{tr("The query of this saved search cannot be read: %1 at character %2.").arg(what).arg(m_at + 1)};
    }
    [[noreturn]] static void unsupported(const QString& what)
    {
        throw Refusal{tr("This saved search uses %1 which cannot be searched here.").arg(what)};
    }

    void skipSpace()
    {
        while (m_at < m_text.size() && m_text.at(m_at).isSpace())
            ++m_at;
    }
    // Moves past white space even when the token is not there. Since it compares only the start of
    // the rest, a longer token must be tried before one it begins with.
    bool take(QLatin1String token)
    {
        skipSpace();
        if (QStringView(m_text).mid(m_at).startsWith(token)) {
            m_at += token.size();
            return true;
        }
        return false;
    }
    // Gives a null character at the end of the text, which fits none of the starts of a value.
    QChar peek()
    {
        skipSpace();
        return m_at < m_text.size() ? m_text.at(m_at) : QChar();
    }

    // A lone child is passed through without a wrapper, so a plain comparison inside parentheses
    // costs no extra node.
    static NodePtr joined(Node::Kind kind, std::vector<NodePtr> children)
    {
        if (children.size() == 1)
            return std::move(children.front());
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->children = std::move(children);
        return node;
    }

    NodePtr parseOr(int depth)
    {
        std::vector<NodePtr> children;
        children.push_back(parseAnd(depth));
        // Operands side by side share one depth and one node, however many there are; only "!" and
        // "(" go deeper.
        while (take(QLatin1String("||")))
            children.push_back(parseAnd(depth));
        return joined(Node::Kind::Or, std::move(children));
    }

    NodePtr parseAnd(int depth)
    {
        std::vector<NodePtr> children;
        children.push_back(parseUnary(depth));
        while (take(QLatin1String("&&")))
            children.push_back(parseUnary(depth));
        return joined(Node::Kind::And, std::move(children));
    }

    NodePtr parseUnary(int depth)
    {
        // Bounds the recursion here and, since the tree is no deeper than its text, also that of
        // evaluating, describing and freeing it.
        if (depth >= MivSavedSearchQuery::kMaxDepth)
            syntax(tr("nesting deeper than %1 levels").arg(MivSavedSearchQuery::kMaxDepth));
        skipSpace();
        // A "!" before "=" is the start of a comparison and not a negation. The negation covers
        // only the next operand: !true || true is (!true) || true.
        if (m_at + 1 < m_text.size() && m_text.at(m_at) == u'!' && m_text.at(m_at + 1) != u'=') {
            ++m_at;
            auto node = std::make_unique<Node>();
            node->kind = Node::Kind::Not;
            node->children.push_back(parseUnary(depth + 1));
            return node;
        }
        if (take(QLatin1String("("))) {
            NodePtr inner = parseOr(depth + 1);
            if (!take(QLatin1String(")")))
                syntax(tr("a missing \")\""));
            return inner;
        }
        return parsePrimary();
    }

    QString identifier()
    {
        skipSpace();
        const qsizetype start = m_at;
        // "**" goes first, or its first star would be taken as "*" and the second left over.
        if (take(QLatin1String("**")))
            return QStringLiteral("**");
        if (take(QLatin1String("*")))
            return QStringLiteral("*");
        while (m_at < m_text.size()) {
            const QChar c = m_text.at(m_at);
            const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
            // Digits and dots may continue a name but not start one.
            if (!letter && !(m_at > start && (c.isDigit() || c == u'.')))
                break;
            ++m_at;
        }
        if (m_at == start)
            syntax(tr("an attribute name expected"));
        return m_text.mid(start, m_at - start);
    }

    NodePtr parsePrimary()
    {
        const QString name = identifier();
        // A constant stands alone: in "true == 1" the rest is refused by parseAll as unexpected
        // text. A new node is a Constant already, so only its value is set.
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            auto node = std::make_unique<Node>();
            node->constant = name == QLatin1String("true");
            return node;
        }
        if (name == QLatin1String("InRange")) {
            if (!take(QLatin1String("(")))
                syntax(tr("\"(\" expected"));
            const QString attribute = identifier();
            if (!take(QLatin1String(",")))
                syntax(tr("\",\" expected"));
            // Both ends belong to the range. As these are ordered comparisons, InRange on a name,
            // tag or type is refused by comparison().
            NodePtr low = comparison(attribute, Comparison::GreaterOrEqual);
            if (!take(QLatin1String(",")))
                syntax(tr("\",\" expected"));
            NodePtr high = comparison(attribute, Comparison::LessOrEqual);
            if (!take(QLatin1String(")")))
                syntax(tr("a missing \")\""));
            std::vector<NodePtr> both;
            both.push_back(std::move(low));
            both.push_back(std::move(high));
            return joined(Node::Kind::And, std::move(both));
        }
        Comparison op = Comparison::Equal;
        // "<=" and ">=" must be tried before "<" and ">": otherwise "<= 5" would be read as "<",
        // leaving "= 5" where a value is expected.
        if (take(QLatin1String("==")) || take(QLatin1String("=")))
            op = Comparison::Equal;
        else if (take(QLatin1String("!=")))
            op = Comparison::NotEqual;
        else if (take(QLatin1String("<=")))
            op = Comparison::LessOrEqual;
        else if (take(QLatin1String(">=")))
            op = Comparison::GreaterOrEqual;
        else if (take(QLatin1String("<")))
            op = Comparison::Less;
        else if (take(QLatin1String(">")))
            op = Comparison::Greater;
        else
            syntax(tr("a comparison expected after %1").arg(name));
        return comparison(name, op);
    }

    // The value after the attribute and the comparison, checked against
    // what the attribute can be compared with.
    NodePtr comparison(const QString& attribute, Comparison op)
    {
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Compare;
        node->attribute = attribute;
        node->op = op;
        // The first character alone tells what kind of value follows; the attribute's field is
        // checked against that kind further down.
        const QChar first = peek();
        const qsizetype valueStart = m_at;
        enum class Value { Text, Number, Date } value = Value::Text;
        if (first == u'"' || first == u'\'') {
            readText(*node);
            value = Value::Text;
        } else if (first == u'$') {
            node->date = readTime();
            value = Value::Date;
        } else if (first.isDigit() || first == u'-' || first == u'+' || first == u'.') {
            node->number = readNumber();
            value = Value::Number;
        } else {
            syntax(tr("a value expected"));
        }
        node->valueText = m_text.mid(valueStart, m_at - valueStart);

        // These two have messages of their own, so they are caught before fieldFor would refuse
        // them as unknown attributes. The value has been read by now, so a malformed one is
        // reported first.
        if (attribute == QLatin1String("*"))
            unsupported(tr("a comparison with any attribute"));
        if (attribute == QLatin1String("**") || attribute == QLatin1String("kMDItemTextContent"))
            unsupported(tr("the contents of files"));
        const std::optional<Field> field = fieldFor(attribute);
        if (!field)
            unsupported(tr("the attribute %1").arg(attribute));
        node->field = *field;
        const bool equality = op == Comparison::Equal || op == Comparison::NotEqual;
        switch (*field) {
        case Field::Name:
        case Field::Tags:
        case Field::Type:
            if (value != Value::Text)
                syntax(tr("%1 compared with something other than a text").arg(attribute));
            // Names, tags and types know only "==" and "!="; evaluate() depends on it, as it
            // treats whatever is not "!=" as equality for them.
            if (!equality)
                unsupported(tr("the comparison %1 on %2").arg(comparisonText(op), attribute));
            break;
        case Field::Size:
            if (value != Value::Number)
                syntax(tr("%1 compared with something other than a number").arg(attribute));
            break;
        case Field::Modified:
        case Field::Created:
            if (value != Value::Date)
                syntax(tr("%1 compared with something other than a date").arg(attribute));
            break;
        }
        if (*field == Field::Type) {
            if (node->text.contains(u'*') || node->text.contains(u'?'))
                unsupported(tr("the type pattern %1").arg(node->text));
            // The lookup ignores case by itself, so the modifiers play no part for types. The
            // check below keeps out a null rule, which evaluate() would dereference.
            node->type = typeRuleFor(node->text);
            if (!node->type)
                unsupported(tr("the type %1").arg(node->text));
        } else if (value == Value::Text) {
            // Only names and tags get here with a text, as sizes and dates were held to other
            // kinds of value above. The pattern is compiled once and then used for each entry. "w"
            // is not an option of the wildcard: textMatches does the splitting.
            int options = plat::Wildcard::NoOptions;
            if (node->modifiers.contains(u'c'))
                options |= plat::Wildcard::CaseInsensitive;
            if (node->modifiers.contains(u'd'))
                options |= plat::Wildcard::DiacriticInsensitive;
            node->words = node->modifiers.contains(u'w');
            node->pattern = std::make_shared<plat::Wildcard>(node->text, options);
        }
        return node;
    }

    void readText(Node& node)
    {
        // Whichever quote opens the text must close it; the other kind is an ordinary character
        // inside, as in "it's".
        const QChar quote = m_text.at(m_at++);
        QString text;
        while (true) {
            if (m_at >= m_text.size())
                syntax(tr("a text without its closing quote"));
            const QChar c = m_text.at(m_at++);
            if (c == quote)
                break;
            if (c == u'\\') {
                if (m_at >= m_text.size())
                    syntax(tr("a text without its closing quote"));
                const QChar escaped = m_text.at(m_at++);
                // The search's patterns have no literal "*" or "?".
                if (escaped == u'*' || escaped == u'?')
                    unsupported(tr("a literal \"%1\" in a name").arg(escaped));
                // The character after a backslash stands for itself, so \" gives a quote and \n
                // gives the letter n, not a line break.
                text.append(escaped);
                continue;
            }
            text.append(c);
        }
        // The modifiers follow the closing quote at once.
        QString modifiers;
        while (m_at < m_text.size() && m_text.at(m_at).isLetter()) {
            const QChar modifier = m_text.at(m_at);
            // Refused rather than skipped, since ignoring a modifier would give other results than
            // the query asks for. A space ends the modifiers: in "x" c the c is left over and
            // refused later.
            if (modifier != u'c' && modifier != u'd' && modifier != u'w')
                unsupported(tr("the comparison modifier \"%1\"").arg(modifier));
            modifiers.append(modifier);
            ++m_at;
        }
        node.text = text;
        node.modifiers = modifiers;
    }

    double readNumber()
    {
        const qsizetype start = m_at;
        if (m_text.at(m_at) == u'-' || m_text.at(m_at) == u'+')
            ++m_at;
        while (m_at < m_text.size()
               && (m_text.at(m_at).isDigit() || m_text.at(m_at) == u'.' || m_text.at(m_at) == u'e'
                   || m_text.at(m_at) == u'E'
                   || ((m_text.at(m_at) == u'-' || m_text.at(m_at) == u'+') && m_at > start
                       && (m_text.at(m_at - 1) == u'e' || m_text.at(m_at - 1) == u'E'))))
            ++m_at;
        bool ok = false;
        const double number = m_text.mid(start, m_at - start).toDouble(&ok);
        // A number too big for a double, such as 1e999, is refused here as well.
        if (!ok || !std::isfinite(number))
            syntax(tr("a number expected"));
        return number;
    }

    // "$time.NAME", "$time.NAME(OFFSET)" or "$time.iso(DATE)".
    QDateTime readTime()
    {
        if (!take(QLatin1String("$time.")))
            syntax(tr("a value expected"));
        const qsizetype start = m_at;
        while (m_at < m_text.size() && (m_text.at(m_at).isLetter() || m_text.at(m_at) == u'_'))
            ++m_at;
        const QString name = m_text.mid(start, m_at - start);
        QString argument;
        bool hasArgument = false;
        if (m_at < m_text.size() && m_text.at(m_at) == u'(') {
            // The first ")" ends the argument, so it cannot hold parentheses of its own.
            const qsizetype close = m_text.indexOf(u')', m_at);
            if (close < 0)
                syntax(tr("a missing \")\""));
            argument = m_text.mid(m_at + 1, close - m_at - 1).trimmed();
            m_at = close + 1;
            hasArgument = true;
        }
        if (name == QLatin1String("iso")) {
            // The date is read apart from the time of the query. A day without a time, such as
            // 2024-05-01, means the start of that day in local time; an empty or missing argument
            // is refused.
            QDateTime date = QDateTime::fromString(argument, Qt::ISODateWithMs);
            if (!date.isValid()) {
                const QDate day = QDate::fromString(argument, Qt::ISODate);
                if (day.isValid())
                    date = day.startOfDay();
            }
            if (!date.isValid())
                syntax(tr("a date expected in $time.iso"));
            return date;
        }
        // Empty parentheses count as no offset. The unit depends on the name: seconds for "now",
        // days for "today" and its neighbours, then weeks, months and years.
        qint64 offset = 0;
        if (hasArgument && !argument.isEmpty()) {
            bool ok = false;
            offset = argument.toLongLong(&ok);
            // Beyond a few thousand years no date is meant.
            if (!ok || offset > 4'000'000'000LL || offset < -4'000'000'000LL)
                syntax(tr("an offset expected in $time.%1").arg(name));
        }
        // The start of the day and not a fixed 00:00, which a change of clocks can skip.
        const QDateTime today = m_now.date().startOfDay();
        if (name == QLatin1String("now"))
            return m_now.addSecs(offset);
        // Tighter than the limit above, which suits only the seconds of "now". It also makes the
        // casts to int below lossless.
        if (std::abs(offset) > 1'000'000)
            syntax(tr("an offset expected in $time.%1").arg(name));
        if (name == QLatin1String("today"))
            return today.addDays(offset);
        if (name == QLatin1String("yesterday"))
            return today.addDays(offset - 1);
        if (name == QLatin1String("tomorrow"))
            return today.addDays(offset + 1);
        if (name == QLatin1String("this_week")) {
            // Days since the week began, by the locale. On a Wednesday (3) with weeks from Sunday
            // (7) it is (3 - 7 + 7) % 7 = 3; with weeks from Monday (1) it is (3 - 1 + 7) % 7 = 2.
            // Adding 7 keeps the remainder from being negative.
            const int back = (m_now.date().dayOfWeek() - int(QLocale().firstDayOfWeek()) + 7) % 7;
            return today.addDays(-back).addDays(7 * offset);
        }
        if (name == QLatin1String("this_month")) {
            const QDate day = m_now.date();
            // Goes to the 1st before adding months, so a short month cannot cut the day: from 31
            // March, offset -1 gives 1 February.
            return QDate(day.year(), day.month(), 1).startOfDay().addMonths(int(offset));
        }
        if (name == QLatin1String("this_year"))
            return QDate(m_now.date().year(), 1, 1).startOfDay().addYears(int(offset));
        unsupported(tr("the time $time.%1").arg(name));
    }

    // Only a reference, so the text must outlive the parser; parse() uses it up within one call.
    const QString& m_text;
    const QDateTime m_now;
    qsizetype m_at = 0;
};

} // namespace

MivSavedSearchQuery::MivSavedSearchQuery(std::unique_ptr<const Node> root)
    : m_root(std::move(root))
{
}

// Defined here because freeing the root needs the whole Node type, which only this unit has.
MivSavedSearchQuery::~MivSavedSearchQuery() = default;

std::shared_ptr<const MivSavedSearchQuery> MivSavedSearchQuery::parse(const QString& text, const QDateTime& now,
                                                                      plat::Error* error)
{
    const auto refuse = [&](const QString& message) {
        plat::Error::assign(
            error, MivErrorPresenter::makeFileOperationErrorWithCode(MivSearchCriteria::kInvalidPatternError, message));
        return nullptr;
    };
    // The depth limit does not hold back long rows of operands; this one does.
    if (text.size() > kMaxLength)
        return refuse(tr("The query of this saved search is longer than %1 characters.").arg(kMaxLength));
    if (text.trimmed().isEmpty())
        return refuse(tr("This saved search has no query."));
    // The only place that catches a Refusal, so none leaves this function: the caller gets null
    // and the error.
    try {
        Parser parser(text, now);
        return std::make_shared<const MivSavedSearchQuery>(parser.parseAll());
    } catch (const Refusal& refusal) {
        return refuse(refusal.message);
    }
}

bool MivSavedSearchQuery::matches(const MivSavedSearchFacts& facts) const
{
    // A new Evaluation for each call, so tags are kept only while one entry is tested and nothing
    // is shared between calls on the same query.
    Evaluation entry{facts, std::nullopt};
    return m_root->evaluate(entry);
}

// After Unknown the caller needs matches() with the full facts; Yes and No are final.
MivSavedSearchQuery::Verdict MivSavedSearchQuery::matchesName(const QString& name) const
{
    return m_root->verdictForName(name);
}

QString MivSavedSearchQuery::description() const { return m_root->describe(); }

QStringList MivSavedSearchQuery::tagsAt(const QString& path)
{
    // Facts without a path simply have no tags.
    if (path.isEmpty())
        return {};
    return MivTagQuery::tagsOf(
        plat::ExtendedAttributes::value(path, "user.xdg.tags", plat::ExtendedAttributes::Links::Entry));
}

// Splits at whatever is no letter or digit, and where a capital follows a small letter:
// "MyReport2024.txt" gives "My", "Report2024" and "txt". A run of capitals is not split, so
// "PDFFile" stays one word. The case of the letters is kept for the pattern to judge.
QStringList MivSavedSearchQuery::wordsOf(const QString& name)
{
    QStringList words;
    QString word;
    QChar previous;
    for (const QChar c : name) {
        if (!c.isLetterOrNumber()) {
            // The check keeps separators in a row, or one at the start, from adding empty words;
            // the exchange empties the word for the next one.
            if (!word.isEmpty())
                words.append(std::exchange(word, {}));
            previous = QChar();
            continue;
        }
        if (!word.isEmpty() && previous.isLower() && c.isUpper())
            words.append(std::exchange(word, {}));
        word.append(c);
        previous = c;
    }
    // The last word has no separator behind it to close it.
    if (!word.isEmpty())
        words.append(word);
    return words;
}
