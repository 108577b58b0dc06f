#include "app/tools/MivShellPlaceClassifier.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

using Verdict = MivShellPlaceClassifier::Verdict;

// What an expansion hands on: a placeholder's values, a variable's value, a
// positional parameter, a value of unknown source, a command substitution's
// output (its items are those of the text inside it), or a value that never
// holds a placeholder's (a number, $0).
struct Item
{
    enum class Kind : std::uint8_t { Placeholder, Variable, Positional, Unknown, Substitution, Clean };
    Kind kind = Kind::Clean;
    int index = -1;
    QString name;
};
using Items = std::vector<Item>;

struct Segment
{
    QString text;
    bool quoted = false;
    std::optional<Item> item;
};

struct Word
{
    std::vector<Segment> segments;
    // An unquoted expansion: bash may make several words of it, or none.
    bool splits = false;
    qsizetype offset = 0;
    // The words of NAME=(…).
    std::vector<Word> compound;
    bool isCompound = false;

    bool empty() const { return segments.empty() && !isCompound; }
    void addText(QChar c, bool quoted)
    {
        if (segments.empty() || segments.back().item || segments.back().quoted != quoted)
            segments.push_back(Segment{QString(), quoted, std::nullopt});
        segments.back().text += c;
    }
    void addItem(Item item, bool quoted)
    {
        if (!quoted)
            splits = true;
        segments.push_back(Segment{QString(), quoted, std::move(item)});
    }
    std::optional<QString> literal() const
    {
        if (isCompound)
            return std::nullopt;
        QString text;
        for (const Segment& segment : segments) {
            if (segment.item)
                return std::nullopt;
            text += segment.text;
        }
        return text;
    }
    void collect(Items& out) const
    {
        for (const Segment& segment : segments) {
            if (segment.item)
                out.push_back(*segment.item);
        }
        for (const Word& word : compound)
            word.collect(out);
    }
    Items items() const
    {
        Items out;
        collect(out);
        return out;
    }
};

// A word read as a variable's name: NAME, NAME[subscript], with "=value"
// or "+=value" after it.
struct NameParts
{
    QString name;
    Items nameItems;
    Items subscriptItems;
    Items valueItems;
    bool assignment = false;
    // The name and "=" stand unquoted, as an assignment word needs.
    bool plainName = true;
};

bool isNameStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_';
}

bool isNameCharacter(QChar c) { return isNameStart(c) || (c.unicode() >= u'0' && c.unicode() <= u'9'); }

bool isIdentifier(QStringView text)
{
    if (text.isEmpty() || !isNameStart(text.front()))
        return false;
    return std::all_of(text.begin(), text.end(), isNameCharacter);
}

NameParts splitName(const Word& word)
{
    NameParts parts;
    enum class State { Name, Subscript, AfterSubscript, Value, Other } state = State::Name;
    int depth = 0;
    const auto place = [&](const Item& item) {
        switch (state) {
        case State::Subscript:
            parts.subscriptItems.push_back(item);
            break;
        case State::Value:
            parts.valueItems.push_back(item);
            break;
        default:
            parts.nameItems.push_back(item);
            break;
        }
    };
    for (const Segment& segment : word.segments) {
        if (segment.item) {
            place(*segment.item);
            continue;
        }
        const QString& text = segment.text;
        // "=" or "+=" after the name (and subscript) makes an assignment.
        const auto assignmentAt = [&](qsizetype& at) {
            const QChar c = text.at(at);
            if (c == u'=' || (c == u'+' && at + 1 < text.size() && text.at(at + 1) == u'=')) {
                if (c == u'+')
                    ++at;
                parts.assignment = true;
                state = State::Value;
            } else {
                state = State::Other;
            }
        };
        for (qsizetype at = 0; at < text.size(); ++at) {
            const QChar c = text.at(at);
            switch (state) {
            case State::Name:
                if (isNameCharacter(c)) {
                    parts.name += c;
                } else if (c == u'[') {
                    state = State::Subscript;
                    depth = 1;
                } else {
                    assignmentAt(at);
                }
                if (segment.quoted && state != State::Value)
                    parts.plainName = false;
                break;
            case State::Subscript:
                if (c == u'[')
                    ++depth;
                else if (c == u']' && --depth == 0)
                    state = State::AfterSubscript;
                // A name there is evaluated: its variable's value is read
                // as arithmetic.
                if (isNameStart(c) && (at == 0 || !isNameCharacter(text.at(at - 1)))) {
                    qsizetype end = at;
                    while (end < text.size() && isNameCharacter(text.at(end)))
                        ++end;
                    parts.subscriptItems.push_back(Item{Item::Kind::Variable, -1, text.mid(at, end - at)});
                }
                break;
            case State::AfterSubscript:
                assignmentAt(at);
                break;
            case State::Value:
            case State::Other:
                break;
            }
        }
    }
    if (word.isCompound) {
        for (const Word& element : word.compound)
            element.collect(parts.valueItems);
    }
    if (!parts.nameItems.empty() || !isIdentifier(parts.name))
        parts.plainName = false;
    return parts;
}

// A word bash evaluates as arithmetic: its expansions, and the names in its
// text, whose variables' values are evaluated in turn.
Items arithmeticItems(const Word& word)
{
    Items items;
    for (const Segment& segment : word.segments) {
        if (segment.item) {
            items.push_back(*segment.item);
            continue;
        }
        const QString& text = segment.text;
        for (qsizetype at = 0; at < text.size(); ++at) {
            if (!isNameStart(text.at(at)) || (at > 0 && isNameCharacter(text.at(at - 1))))
                continue;
            qsizetype end = at;
            while (end < text.size() && isNameCharacter(text.at(end)))
                ++end;
            items.push_back(Item{Item::Kind::Variable, -1, text.mid(at, end - at)});
            at = end;
        }
    }
    return items;
}

bool isOneOf(QStringView word, std::initializer_list<const char16_t*> list)
{
    return std::any_of(list.begin(), list.end(), [word](const char16_t* each) { return word == QStringView(each); });
}

struct Use
{
    Verdict verdict = Verdict::Checked;
    QString what;
    Items items;
    qsizetype offset = 0;
    // Arithmetic: a placeholder there refuses the text, a variable that
    // carries one has the values checked.
    bool arithmetic = false;
};

struct HereDocument
{
    QString delimiter;
    bool quoted = false;
    bool stripTabs = false;
};

// What the whole text tells, gathered by the readers of its parts.
struct Analysis
{
    std::uint32_t pathPlaceholders = 0;
    std::vector<Use> uses;
    std::vector<Items> substitutions;
    std::vector<int> openSubstitutions;
    QHash<QString, std::vector<Items>> sites;
    QSet<QString> setUnknown;
    QSet<QString> attributed;
    struct Assignment
    {
        QString name;
        Items items;
        qsizetype offset;
    };
    std::vector<Assignment> plainAssignments;
    std::optional<qsizetype> confusedAt;
};

class Reader
{
public:
    Reader(QString text, QList<qint8> marks, Analysis& analysis, qsizetype base)
        : m_text(std::move(text))
        , m_marks(std::move(marks))
        , m_analysis(analysis)
        , m_base(base)
    {
    }

    enum class Stop : std::uint8_t { End, Paren, CaseItem };

    void parseList(Stop stop)
    {
        for (;;) {
            skipBlanks();
            if (atEnd())
                return;
            const QChar c = peek();
            if (c == u'#') {
                skipComment();
            } else if (c == u'\n') {
                ++m_at;
                readPendingBodies();
            } else if (c == u';') {
                if (stop == Stop::CaseItem && (peek(1) == u';' || peek(1) == u'&'))
                    return;
                ++m_at;
            } else if (c == u'&' && peek(1) != u'>') {
                ++m_at;
            } else if (c == u'|') {
                ++m_at;
            } else if (c == u')') {
                if (stop == Stop::Paren)
                    return;
                skipUnknown();
            } else if (stop == Stop::CaseItem && atKeyword(u"esac")) {
                return;
            } else {
                const qsizetype before = m_at;
                parseCommand();
                if (m_at == before) {
                    skipUnknown();
                }
            }
        }
    }

    // The body of an unquoted here-document: as inside "…", with quotes as
    // plain characters.
    void parseBody()
    {
        Word word;
        parseDouble(word, true);
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    QChar peek(qsizetype ahead = 0) const { return m_at + ahead < m_text.size() ? m_text.at(m_at + ahead) : QChar(); }
    bool markAt(qsizetype at) const { return at < m_marks.size() && m_marks.at(at) >= 0; }
    qsizetype offset() const { return m_base + m_at; }

    void confused()
    {
        if (!m_analysis.confusedAt)
            m_analysis.confusedAt = offset();
    }

    // A character the reader cannot place: told, and passed.
    void skipUnknown()
    {
        confused();
        ++m_at;
    }

    Item makeItem(Item item)
    {
        for (const int id : m_analysis.openSubstitutions)
            m_analysis.substitutions[std::size_t(id)].push_back(item);
        return item;
    }

    void use(Verdict verdict, const QString& what, Items items, qsizetype at, bool arithmetic = false)
    {
        if (items.empty())
            return;
        m_analysis.uses.push_back(Use{verdict, what, std::move(items), at, arithmetic});
    }

    void skipBlanks()
    {
        while (!atEnd()) {
            const QChar c = peek();
            if (c == u' ' || c == u'\t') {
                ++m_at;
            } else if (c == u'\\' && peek(1) == u'\n') {
                m_at += 2;
            } else {
                return;
            }
        }
    }

    void skipBlanksAndLines()
    {
        for (;;) {
            skipBlanks();
            if (peek() == u'\n') {
                ++m_at;
                readPendingBodies();
            } else if (peek() == u'#') {
                skipComment();
            } else {
                return;
            }
        }
    }

    void skipComment()
    {
        while (!atEnd() && peek() != u'\n')
            ++m_at;
    }

    bool endsWord(qsizetype at) const
    {
        if (at >= m_text.size())
            return true;
        const QChar c = m_text.at(at);
        return c == u' ' || c == u'\t' || c == u'\n' || c == u';' || c == u'&' || c == u'|' || c == u'<' || c == u'>'
               || c == u'(' || c == u')';
    }

    bool atKeyword(QStringView keyword) const
    {
        if (!QStringView(m_text).mid(m_at).startsWith(keyword))
            return false;
        for (qsizetype at = m_at; at < m_at + keyword.size(); ++at) {
            if (markAt(at))
                return false;
        }
        return endsWord(m_at + keyword.size());
    }

    // Reading words.

    Word readWord()
    {
        Word word;
        word.offset = offset();
        while (!atEnd()) {
            if (takePlaceholder(word, false))
                continue;
            if (endsWord(m_at))
                break;
            readWordCharacter(word, false);
        }
        return word;
    }

    Item placeholderItem(qsizetype at) const { return Item{Item::Kind::Placeholder, m_marks.at(at), QString()}; }

    // A placeholder at the reading point goes into the word.
    bool takePlaceholder(Word& word, bool quoted)
    {
        if (!markAt(m_at))
            return false;
        word.addItem(makeItem(placeholderItem(m_at)), quoted);
        ++m_at;
        return true;
    }

    // One character (or quoted part, or expansion) of a word outside "…".
    void readWordCharacter(Word& word, bool inBrace)
    {
        const QChar c = peek();
        switch (c.unicode()) {
        case u'\\':
            if (peek(1) == u'\n') {
                m_at += 2;
            } else if (m_at + 1 < m_text.size()) {
                if (markAt(m_at + 1))
                    word.addItem(makeItem(placeholderItem(m_at + 1)), true);
                else
                    word.addText(peek(1), true);
                m_at += 2;
            } else {
                ++m_at;
            }
            return;
        case u'\'':
            ++m_at;
            // Inside a "${…}" within "…", a single quote is a character.
            readSingle(word, false);
            return;
        case u'"':
            ++m_at;
            parseDouble(word, false);
            return;
        case u'$':
            parseDollar(word, false);
            return;
        case u'`':
            parseBackquote(word, false);
            return;
        default:
            Q_UNUSED(inBrace);
            word.addText(c, false);
            ++m_at;
            return;
        }
    }

    void readSingle(Word& word, bool ansiC)
    {
        while (!atEnd()) {
            if (takePlaceholder(word, true))
                continue;
            const QChar c = peek();
            if (ansiC && c == u'\\' && m_at + 1 < m_text.size()) {
                word.addText(peek(1), true);
                m_at += 2;
                continue;
            }
            ++m_at;
            if (c == u'\'')
                return;
            word.addText(c, true);
        }
        confused();
    }

    // Inside "…" (or an unquoted here-document's body: no closing quote).
    void parseDouble(Word& word, bool body)
    {
        while (!atEnd()) {
            if (takePlaceholder(word, true))
                continue;
            const QChar c = peek();
            if (c == u'"' && !body) {
                ++m_at;
                return;
            }
            if (c == u'\\') {
                const QChar next = peek(1);
                if (next == u'\n') {
                    m_at += 2;
                } else if (next == u'$' || next == u'`' || next == u'\\' || (next == u'"' && !body)) {
                    word.addText(next, true);
                    m_at += 2;
                } else {
                    word.addText(c, true);
                    ++m_at;
                }
                continue;
            }
            if (c == u'$') {
                parseDollar(word, true);
                continue;
            }
            if (c == u'`') {
                parseBackquote(word, true);
                continue;
            }
            word.addText(c, true);
            ++m_at;
        }
        if (!body)
            confused();
    }

    int openSubstitution()
    {
        m_analysis.substitutions.emplace_back();
        const int id = int(m_analysis.substitutions.size()) - 1;
        m_analysis.openSubstitutions.push_back(id);
        return id;
    }

    void closeSubstitution() { m_analysis.openSubstitutions.pop_back(); }

    void parseDollar(Word& word, bool quoted)
    {
        const QChar next = peek(1);
        if (markAt(m_at + 1)) {
            word.addText(u'$', quoted);
            ++m_at;
            return;
        }
        if (next == u'(') {
            if (peek(2) == u'(') {
                const qsizetype at = offset();
                m_at += 3;
                use(Verdict::Checked, QStringLiteral("$((…))"), parseArithmetic(u"))"), at, true);
                word.addItem(Item{}, quoted);
                return;
            }
            m_at += 2;
            word.addItem(makeItem(parseSubstitution()), quoted);
            return;
        }
        if (next == u'[') {
            const qsizetype at = offset();
            m_at += 2;
            use(Verdict::Checked, QStringLiteral("$[…]"), parseArithmetic(u"]"), at, true);
            word.addItem(Item{}, quoted);
            return;
        }
        if (next == u'{') {
            m_at += 2;
            for (Item& item : parseBrace(quoted))
                word.addItem(makeItem(std::move(item)), quoted);
            return;
        }
        if (next == u'\'' && !quoted) {
            m_at += 2;
            readSingle(word, true);
            return;
        }
        if (next == u'"' && !quoted) {
            m_at += 2;
            parseDouble(word, false);
            return;
        }
        if (isNameStart(next)) {
            ++m_at;
            QString name;
            while (!atEnd() && !markAt(m_at) && isNameCharacter(peek()))
                name += m_text.at(m_at++);
            word.addItem(makeItem(variableItem(name)), quoted);
            return;
        }
        if (next.isDigit() || next == u'@' || next == u'*' || next == u'#' || next == u'?' || next == u'$'
            || next == u'!' || next == u'-') {
            m_at += 2;
            word.addItem(makeItem(variableItem(QString(next))), quoted);
            return;
        }
        word.addText(u'$', quoted);
        ++m_at;
    }

    static Item variableItem(const QString& name)
    {
        if (name == u"_")
            return Item{Item::Kind::Unknown, -1, name};
        if (isIdentifier(name))
            return Item{Item::Kind::Variable, -1, name};
        if (name == u"0" || name == u"#" || name == u"?" || name == u"$" || name == u"!" || name == u"-")
            return Item{};
        // $1 … $9, ${10}, $@, $*.
        return Item{Item::Kind::Positional, -1, name};
    }

    // After "$(" or "<(": the commands, up to the closing ")".
    Item parseSubstitution()
    {
        const int id = openSubstitution();
        parseList(Stop::Paren);
        closeSubstitution();
        if (peek() == u')')
            ++m_at;
        else
            confused();
        return Item{Item::Kind::Substitution, id, QString()};
    }

    void parseBackquote(Word& word, bool quoted)
    {
        const qsizetype start = m_at;
        ++m_at;
        QString inner;
        QList<qint8> marks;
        while (!atEnd() && peek() != u'`') {
            if (peek() == u'\\' && m_at + 1 < m_text.size()) {
                const QChar next = peek(1);
                if (next == u'$' || next == u'`' || next == u'\\' || (quoted && next == u'"')) {
                    inner += next;
                    marks << m_marks.value(m_at + 1, -1);
                    m_at += 2;
                    continue;
                }
            }
            inner += peek();
            marks << m_marks.value(m_at, -1);
            ++m_at;
        }
        if (atEnd())
            confused();
        else
            ++m_at;
        const int id = openSubstitution();
        Reader reader(inner, marks, m_analysis, m_base + start + 1);
        reader.parseList(Stop::End);
        closeSubstitution();
        word.addItem(makeItem(Item{Item::Kind::Substitution, id, QString()}), quoted);
    }

    // After "${": the expansion's items, its evaluating parts told.
    Items parseBrace(bool quoted)
    {
        const qsizetype at = offset() - 2;
        bool length = false;
        bool indirect = false;
        if (peek() == u'#' && peek(1) != u'}' && !markAt(m_at + 1)
            && (isNameCharacter(peek(1)) || peek(1) == u'@' || peek(1) == u'*' || peek(1) == u'!')) {
            length = true;
            ++m_at;
        } else if (peek() == u'!' && peek(1) != u'}') {
            indirect = true;
            ++m_at;
        }
        QString name;
        if (!atEnd() && !markAt(m_at) && isNameStart(peek())) {
            while (!atEnd() && !markAt(m_at) && isNameCharacter(peek()))
                name += m_text.at(m_at++);
        } else if (!atEnd() && !markAt(m_at) && peek().isDigit()) {
            while (!atEnd() && !markAt(m_at) && peek().isDigit())
                name += m_text.at(m_at++);
        } else if (!atEnd() && !markAt(m_at)
                   && (peek() == u'@' || peek() == u'*' || peek() == u'#' || peek() == u'?' || peek() == u'-'
                       || peek() == u'$' || peek() == u'!')) {
            name += m_text.at(m_at++);
        } else {
            confused();
            skipBrace();
            return {Item{Item::Kind::Unknown, -1, QString()}};
        }
        bool allElements = false;
        if (peek() == u'[' && !markAt(m_at)) {
            const qsizetype subscriptAt = offset();
            ++m_at;
            if ((peek() == u'@' || peek() == u'*') && peek(1) == u']') {
                allElements = true;
                m_at += 2;
            } else {
                use(Verdict::Checked, QStringLiteral("a subscript"), parseArithmetic(u"]"), subscriptAt);
            }
        }
        Items items;
        const Item variable = variableItem(name);
        if (length) {
            items.push_back(Item{});
        } else if (indirect) {
            // ${!prefix*}, ${!prefix@} and ${!array[@]} list names and keys.
            const bool listing =
                allElements || name == u"@" || name == u"*" || ((peek() == u'*' || peek() == u'@') && peek(1) == u'}');
            if (listing) {
                if (peek() == u'*' || peek() == u'@')
                    ++m_at;
                items.push_back(Item{});
            } else {
                use(Verdict::Checked, QStringLiteral("${!…}"), {variable}, at);
                items.push_back(Item{Item::Kind::Unknown, -1, QString()});
            }
        } else {
            items.push_back(variable);
        }
        if (peek() == u'}' && !markAt(m_at)) {
            ++m_at;
            return items;
        }
        const QChar op = peek();
        if (markAt(m_at)) {
            confused();
            skipBrace();
            return items;
        }
        Word word;
        if (op == u':' && !(peek(1) == u'-' || peek(1) == u'=' || peek(1) == u'?' || peek(1) == u'+')) {
            const qsizetype offsetAt = offset();
            ++m_at;
            use(Verdict::Checked, QStringLiteral("${…:offset}"), parseArithmetic(u"}"), offsetAt, true);
            return items;
        }
        if (op == u'@') {
            const QChar transform = peek(1);
            m_at += 2;
            if (transform == u'P')
                use(Verdict::Checked, QStringLiteral("${…@P}"), {variable}, at);
            else if (!QStringView(u"QEAKaUuLk").contains(transform))
                confused();
            if (peek() == u'}')
                ++m_at;
            else
                confused();
            return items;
        }
        bool assigns = false;
        if (op == u':') {
            assigns = peek(1) == u'=';
            m_at += 2;
        } else if (op == u'-' || op == u'=' || op == u'?' || op == u'+') {
            assigns = op == u'=';
            ++m_at;
        } else if (op == u'%' || op == u'#' || op == u'/' || op == u'^' || op == u',') {
            ++m_at;
            if (peek() == op || (op == u'/' && (peek() == u'#' || peek() == u'%')))
                ++m_at;
        } else {
            confused();
            skipBrace();
            return items;
        }
        readBraceWord(word, quoted);
        Items wordItems = word.items();
        if (assigns && isIdentifier(name))
            m_analysis.sites[name].push_back(wordItems);
        items.insert(items.end(), wordItems.begin(), wordItems.end());
        return items;
    }

    void skipBrace()
    {
        int depth = 0;
        while (!atEnd()) {
            const QChar c = m_text.at(m_at++);
            if (c == u'{')
                ++depth;
            else if (c == u'}' && depth-- == 0)
                return;
        }
    }

    // The word of ${name op word}, up to the closing "}".
    void readBraceWord(Word& word, bool quoted)
    {
        int depth = 0;
        while (!atEnd()) {
            if (takePlaceholder(word, quoted))
                continue;
            const QChar c = peek();
            if (c == u'}') {
                if (depth == 0) {
                    ++m_at;
                    return;
                }
                --depth;
            } else if (c == u'{') {
                ++depth;
            }
            if (quoted && c == u'"') {
                // Inside "…", a quote in the word opens quotes of its own.
                ++m_at;
                parseDouble(word, false);
                continue;
            }
            if (quoted && c == u'\'') {
                word.addText(c, true);
                ++m_at;
                continue;
            }
            readWordCharacter(word, true);
        }
        confused();
    }

    // Arithmetic up to its terminator ("))", "]" or "}"): every expansion
    // and every name there is evaluated.
    Items parseArithmetic(QStringView terminator)
    {
        Items items;
        int depth = 0;
        while (!atEnd()) {
            if (markAt(m_at)) {
                items.push_back(makeItem(placeholderItem(m_at)));
                ++m_at;
                continue;
            }
            const QChar c = peek();
            if (depth == 0 && QStringView(m_text).mid(m_at).startsWith(terminator)) {
                m_at += terminator.size();
                return items;
            }
            if (c == u'(' || c == u'[' || c == u'{') {
                ++depth;
                ++m_at;
            } else if (c == u')' || c == u']' || c == u'}') {
                if (depth == 0) {
                    skipUnknown();
                    return items;
                }
                --depth;
                ++m_at;
            } else if (c == u'$' || c == u'`' || c == u'"' || c == u'\'' || c == u'\\') {
                Word word;
                if (c == u'$') {
                    parseDollar(word, true);
                } else if (c == u'`') {
                    parseBackquote(word, true);
                } else if (c == u'"') {
                    ++m_at;
                    parseDouble(word, false);
                } else if (c == u'\'') {
                    ++m_at;
                    readSingle(word, false);
                } else {
                    m_at += 2;
                }
                word.collect(items);
            } else if (isNameStart(c)) {
                QString name;
                while (!atEnd() && !markAt(m_at) && isNameCharacter(peek()))
                    name += m_text.at(m_at++);
                items.push_back(makeItem(Item{Item::Kind::Variable, -1, name}));
            } else if (c.isDigit()) {
                // A number, also in a base ("16#ff"): its letters are digits.
                while (!atEnd() && !markAt(m_at) && (isNameCharacter(peek()) || peek() == u'#'))
                    ++m_at;
            } else {
                ++m_at;
            }
        }
        confused();
        return items;
    }

    // Commands.

    void parseCommand()
    {
        skipBlanks();
        if (peek() == u'(' && !markAt(m_at)) {
            if (peek(1) == u'(') {
                const qsizetype at = offset();
                m_at += 2;
                use(Verdict::Checked, QStringLiteral("((…))"), parseArithmetic(u"))"), at, true);
                return;
            }
            ++m_at;
            parseList(Stop::Paren);
            if (peek() == u')')
                ++m_at;
            else
                confused();
            return;
        }
        std::vector<Word> words;
        std::vector<Word> assignments;
        bool commandPosition = true;
        for (;;) {
            skipBlanks();
            if (atEnd())
                break;
            const QChar c = peek();
            if (!markAt(m_at) && (c == u'<' || c == u'>' || (c == u'&' && peek(1) == u'>'))) {
                if ((c == u'<' || c == u'>') && peek(1) == u'(') {
                    m_at += 2;
                    parseSubstitution();
                    Word word;
                    word.addItem(Item{}, true);
                    words.push_back(word);
                    commandPosition = false;
                    continue;
                }
                parseRedirection();
                continue;
            }
            if (!markAt(m_at) && (c == u';' || c == u'&' || c == u'|' || c == u'\n' || c == u')' || c == u'#'))
                break;
            if (!markAt(m_at) && c == u'(' && words.empty() && assignments.empty()) {
                // A subshell, or arithmetic, after "if", "while", "!" …
                parseCommand();
                return;
            }
            if (!markAt(m_at) && c == u'(') {
                // NAME () body: a function.
                if (words.size() == 1 && words.front().literal() && commandPosition == false) {
                    ++m_at;
                    skipBlanks();
                    if (peek() == u')') {
                        ++m_at;
                        skipBlanksAndLines();
                        parseCommand();
                        return;
                    }
                }
                skipUnknown();
                continue;
            }
            Word word = readWord();
            if (word.empty()) {
                skipUnknown();
                continue;
            }
            // "2>" and "{fd}>": the word names a descriptor.
            if (!atEnd() && (peek() == u'<' || peek() == u'>') && !markAt(m_at)) {
                const std::optional<QString> literal = word.literal();
                if (literal
                    && (std::all_of(literal->begin(), literal->end(), [](QChar d) { return d.isDigit(); })
                        || (literal->startsWith(u'{') && literal->endsWith(u'}')))) {
                    continue;
                }
            }
            // NAME=( … ): an array's words.
            if (peek() == u'(' && !markAt(m_at)) {
                const std::optional<QString> literal = word.literal();
                const NameParts parts = splitName(word);
                if (parts.assignment && parts.valueItems.empty() && literal && literal->endsWith(u'=')) {
                    ++m_at;
                    word.isCompound = true;
                    readCompound(word);
                }
            }
            if (commandPosition && words.empty()) {
                const std::optional<QString> literal = word.literal();
                if (literal
                    && isOneOf(*literal, {u"if", u"then", u"elif", u"else", u"fi", u"do", u"done", u"while", u"until",
                                          u"{", u"}", u"!", u"time", u"esac"})) {
                    continue;
                }
                if (literal && (*literal == u"for" || *literal == u"select")) {
                    parseFor(*literal);
                    return;
                }
                if (literal && *literal == u"case") {
                    parseCase();
                    return;
                }
                if (literal && *literal == u"function") {
                    skipBlanks();
                    readWord();
                    skipBlanks();
                    if (peek() == u'(' && peek(1) == u')')
                        m_at += 2;
                    skipBlanksAndLines();
                    parseCommand();
                    return;
                }
                if (literal && *literal == u"[[") {
                    parseTest();
                    return;
                }
                const NameParts parts = splitName(word);
                if (parts.assignment && parts.plainName) {
                    assignments.push_back(std::move(word));
                    continue;
                }
            }
            commandPosition = false;
            words.push_back(std::move(word));
        }
        for (const Word& assignment : assignments)
            assign(assignment);
        analyseSimple(words);
    }

    void readCompound(Word& word)
    {
        for (;;) {
            skipBlanksAndLines();
            if (atEnd()) {
                confused();
                return;
            }
            if (peek() == u')' && !markAt(m_at)) {
                ++m_at;
                return;
            }
            Word element = readWord();
            if (element.empty()) {
                skipUnknown();
                continue;
            }
            word.compound.push_back(std::move(element));
        }
    }

    void parseRedirection()
    {
        const QChar first = peek();
        QString op;
        while (!atEnd() && !markAt(m_at)
               && (peek() == u'<' || peek() == u'>' || peek() == u'&' || peek() == u'|'
                   || (peek() == u'-' && op.startsWith(u"<<"))))
            op += m_text.at(m_at++);
        Q_UNUSED(first);
        skipBlanks();
        if (op == u"<<" || op == u"<<-") {
            HereDocument document;
            document.stripTabs = op == u"<<-";
            while (!atEnd() && !endsWord(m_at)) {
                if (markAt(m_at)) {
                    skipUnknown();
                    continue;
                }
                const QChar c = m_text.at(m_at++);
                if (c == u'\\') {
                    document.quoted = true;
                    if (!atEnd())
                        document.delimiter += m_text.at(m_at++);
                } else if (c == u'\'' || c == u'"') {
                    document.quoted = true;
                    while (!atEnd() && peek() != c)
                        document.delimiter += m_text.at(m_at++);
                    if (!atEnd())
                        ++m_at;
                } else {
                    document.delimiter += c;
                }
            }
            m_pending.push_back(document);
            return;
        }
        // A file, a descriptor or a here-string: a plain word.
        readWord();
    }

    void readPendingBodies()
    {
        while (!m_pending.empty()) {
            const HereDocument document = m_pending.front();
            m_pending.erase(m_pending.begin());
            const qsizetype start = m_at;
            qsizetype end = m_text.size();
            qsizetype next = m_text.size();
            for (qsizetype line = m_at; line < m_text.size();) {
                qsizetype lineEnd = m_text.indexOf(u'\n', line);
                if (lineEnd < 0)
                    lineEnd = m_text.size();
                QStringView text = QStringView(m_text).mid(line, lineEnd - line);
                if (document.stripTabs) {
                    while (text.startsWith(u'\t'))
                        text = text.mid(1);
                }
                bool marked = false;
                for (qsizetype at = line; at < lineEnd; ++at)
                    marked = marked || markAt(at);
                if (!marked && text == document.delimiter) {
                    end = line;
                    next = std::min(lineEnd + 1, m_text.size());
                    break;
                }
                line = lineEnd + 1;
            }
            if (!document.quoted) {
                Reader body(m_text.mid(start, end - start), m_marks.mid(start, end - start), m_analysis,
                            m_base + start);
                body.parseBody();
            }
            m_at = next;
        }
    }

    void parseFor(const QString& keyword)
    {
        skipBlanks();
        if (peek() == u'(' && peek(1) == u'(') {
            const qsizetype at = offset();
            m_at += 2;
            use(Verdict::Checked, QStringLiteral("for ((…))"), parseArithmetic(u"))"), at, true);
            return;
        }
        const Word variable = readWord();
        const std::optional<QString> name = variable.literal();
        if (!name || !isIdentifier(*name))
            confused();
        skipBlanksAndLines();
        Items items;
        if (atKeyword(u"in")) {
            m_at += 2;
            for (;;) {
                skipBlanks();
                if (atEnd() || peek() == u';' || peek() == u'\n')
                    break;
                const Word word = readWord();
                if (word.empty()) {
                    skipUnknown();
                    continue;
                }
                word.collect(items);
            }
        } else {
            items.push_back(Item{Item::Kind::Positional, -1, QStringLiteral("@")});
        }
        Q_UNUSED(keyword);
        if (name)
            m_analysis.sites[*name].push_back(items);
    }

    void parseCase()
    {
        skipBlanks();
        readWord();
        skipBlanksAndLines();
        if (!atKeyword(u"in")) {
            confused();
            return;
        }
        m_at += 2;
        for (;;) {
            skipBlanksAndLines();
            if (atEnd())
                return;
            if (atKeyword(u"esac")) {
                m_at += 4;
                return;
            }
            if (peek() == u'(')
                ++m_at;
            for (;;) {
                skipBlanks();
                if (atEnd())
                    return;
                if (peek() == u'|') {
                    ++m_at;
                    continue;
                }
                if (peek() == u')') {
                    ++m_at;
                    break;
                }
                if (readWord().empty()) {
                    skipUnknown();
                }
            }
            parseList(Stop::CaseItem);
            if (peek() == u';') {
                m_at += 2;
                if (peek() == u'&')
                    ++m_at;
            }
        }
    }

    // [[ … ]]: words are read once, and an operator is never a value.
    void parseTest()
    {
        std::vector<Word> words;
        for (;;) {
            skipBlanksAndLines();
            if (atEnd()) {
                confused();
                break;
            }
            if (atKeyword(u"]]")) {
                m_at += 2;
                break;
            }
            const QChar c = peek();
            if (!markAt(m_at) && (c == u'&' || c == u'|')) {
                m_at += peek(1) == c ? 2 : 1;
                words.emplace_back();
                continue;
            }
            if (!markAt(m_at) && (c == u'(' || c == u')' || c == u'<' || c == u'>' || c == u';')) {
                ++m_at;
                Word op;
                op.addText(c, false);
                words.push_back(op);
                continue;
            }
            Word word = readWord();
            if (word.empty()) {
                ++m_at;
                continue;
            }
            words.push_back(std::move(word));
        }
        for (std::size_t index = 0; index < words.size(); ++index) {
            const std::optional<QString> literal = words[index].literal();
            if (!literal)
                continue;
            if ((*literal == u"-v" || *literal == u"-R") && index + 1 < words.size()) {
                nameOperand(words[index + 1], QStringLiteral("[[ %1 … ]]").arg(*literal), false);
            } else if (isOneOf(*literal, {u"-eq", u"-ne", u"-lt", u"-le", u"-gt", u"-ge"})) {
                for (const std::size_t operand : {index - 1, index + 1}) {
                    if (operand < words.size())
                        use(Verdict::Checked, QStringLiteral("[[ … %1 … ]]").arg(*literal),
                            arithmeticItems(words[operand]), words[operand].offset, true);
                }
            }
        }
    }

    void assign(const Word& word)
    {
        const NameParts parts = splitName(word);
        use(Verdict::Checked, QStringLiteral("a subscript"), parts.subscriptItems, word.offset);
        Items values = parts.valueItems;
        if (word.isCompound) {
            // Only "[key]=value" words are evaluated: their keys.
            values.clear();
            for (const Word& element : word.compound) {
                const NameParts elementParts = splitName(element);
                const std::optional<QString> first = element.segments.empty() || element.segments.front().item
                                                         ? std::nullopt
                                                         : std::optional<QString>(element.segments.front().text);
                if (first && first->startsWith(u'[') && !element.segments.front().quoted) {
                    Word key = element;
                    key.segments.front().text.prepend(u'x');
                    const NameParts keyParts = splitName(key);
                    use(Verdict::Checked, QStringLiteral("a subscript"), keyParts.subscriptItems, element.offset);
                    values.insert(values.end(), keyParts.valueItems.begin(), keyParts.valueItems.end());
                } else {
                    Q_UNUSED(elementParts);
                    element.collect(values);
                }
            }
        }
        m_analysis.sites[parts.name].push_back(values);
        if (!parts.subscriptItems.empty() || word.isCompound)
            return;
        m_analysis.plainAssignments.push_back(Analysis::Assignment{parts.name, values, word.offset});
    }

    static Items itemsOf(const std::vector<Word>& words, std::size_t from)
    {
        Items items;
        for (std::size_t index = from; index < words.size(); ++index)
            words[index].collect(items);
        return items;
    }

    // A word a builtin takes as a variable's name: a value in the name
    // chooses the variable; one in the subscript is evaluated.
    void nameOperand(const Word& word, const QString& what, bool sets)
    {
        const NameParts parts = splitName(word);
        use(sets ? Verdict::Refused : Verdict::Checked, what, parts.nameItems, word.offset);
        use(Verdict::Checked, what, parts.subscriptItems, word.offset);
        if (sets && parts.nameItems.empty() && isIdentifier(parts.name))
            m_analysis.setUnknown.insert(parts.name);
    }

    // Reads a builtin's options: letters in argumentLetters take the next
    // word (or the rest of theirs) as a plain argument, those in nameLetters
    // as a variable's name, those in codeLetters as code. Answers where the
    // operands start.
    std::size_t options(const std::vector<Word>& words, std::size_t from, const QString& what,
                        QStringView argumentLetters, QStringView nameLetters, QStringView codeLetters)
    {
        std::size_t index = from;
        while (index < words.size()) {
            const std::optional<QString> literal = words[index].literal();
            if (!literal) {
                // A word that begins with a value may be an option.
                const Segment& start = words[index].segments.front();
                if (!start.item && !start.text.startsWith(u'-'))
                    return index;
                use(Verdict::Refused, what, words[index].items(), words[index].offset);
                ++index;
                continue;
            }
            if (*literal == u"--") {
                return index + 1;
            }
            if (literal->size() < 2 || !literal->startsWith(u'-'))
                return index;
            ++index;
            for (qsizetype at = 1; at < literal->size(); ++at) {
                const QChar letter = literal->at(at);
                const bool takes =
                    argumentLetters.contains(letter) || nameLetters.contains(letter) || codeLetters.contains(letter);
                if (!takes)
                    continue;
                // The rest of the word, or the next word.
                if (at + 1 == literal->size() && index < words.size()) {
                    const Word& argument = words[index++];
                    if (nameLetters.contains(letter))
                        nameOperand(argument, what + QStringLiteral(" -") + letter, true);
                    else if (codeLetters.contains(letter))
                        use(Verdict::Refused, what + QStringLiteral(" -") + letter, argument.items(), argument.offset);
                }
                break;
            }
        }
        return index;
    }

    void analyseSimple(const std::vector<Word>& words)
    {
        std::size_t index = 0;
        QString command;
        for (;;) {
            if (index >= words.size())
                return;
            const std::optional<QString> literal = words[index].literal();
            if (!literal) {
                // A command word taken from a value: a name might be a
                // builtin, or a function; a path runs that file.
                Items items;
                for (const Item& item : words[index].items()) {
                    if (!(item.kind == Item::Kind::Placeholder
                          && (m_analysis.pathPlaceholders & (1u << std::uint32_t(item.index)))))
                        items.push_back(item);
                }
                use(Verdict::Refused, QStringLiteral("the command word"), items, words[index].offset);
                return;
            }
            if (*literal == u"command") {
                ++index;
                while (index < words.size() && words[index].literal() && words[index].literal()->startsWith(u'-')) {
                    const QString option = *words[index].literal();
                    if (option.contains(u'v') || option.contains(u'V'))
                        return;
                    ++index;
                }
                continue;
            }
            if (*literal == u"builtin") {
                ++index;
                continue;
            }
            if (*literal == u"exec") {
                ++index;
                while (index < words.size() && words[index].literal() && words[index].literal()->startsWith(u'-')) {
                    const bool named = words[index].literal()->contains(u'a');
                    ++index;
                    if (named)
                        ++index;
                }
                continue;
            }
            command = *literal;
            break;
        }
        const std::size_t first = index + 1;
        const qsizetype at = words[index].offset;
        const QString base = command.mid(command.lastIndexOf(u'/') + 1);
        if (isOneOf(command, {u"eval", u"source", u".", u"trap", u"alias", u"enable", u"compgen", u"complete", u"fc",
                              u"bind", u"hash", u"coproc"})) {
            use(Verdict::Refused, command, itemsOf(words, first), at);
        } else if (isOneOf(base, {u"bash", u"sh", u"dash", u"ksh", u"zsh", u"rbash", u"mksh", u"ash", u"posh"})) {
            bool code = false;
            bool script = false;
            for (std::size_t option = first; option < words.size(); ++option) {
                const std::optional<QString> literal = words[option].literal();
                if (!literal) {
                    code = true;
                    break;
                }
                if (*literal == u"--" || *literal == u"-") {
                    script = option + 1 < words.size();
                    break;
                }
                if (!(literal->startsWith(u'-') || literal->startsWith(u'+'))) {
                    script = true;
                    break;
                }
                // "-c": code from the words; "-s": from standard input.
                if (literal->contains(u'c'))
                    code = true;
                if (literal->contains(u's'))
                    script = false;
                // "-o name", "-O name": the next word is the option's.
                if (literal->endsWith(u'o') || literal->endsWith(u'O'))
                    ++option;
            }
            if (code) {
                use(Verdict::Refused, base + QStringLiteral(" -c"), itemsOf(words, first), at);
            } else if (!script) {
                // Commands read from standard input, which a here-string,
                // a here-document or a pipe may fill with a value.
                use(Verdict::Refused, base + QStringLiteral(" reading its standard input"),
                    {Item{Item::Kind::Unknown, -1, QString()}}, at);
            }
        } else if (command == u"let") {
            Items items;
            for (std::size_t index = first; index < words.size(); ++index) {
                const Items more = arithmeticItems(words[index]);
                items.insert(items.end(), more.begin(), more.end());
            }
            use(Verdict::Checked, command, items, at, true);
        } else if (isOneOf(command, {u"declare", u"typeset", u"local", u"export", u"readonly"})) {
            declaration(command, words, first);
        } else if (command == u"printf") {
            if (first < words.size()) {
                const std::optional<QString> option = words[first].literal();
                if (!option)
                    use(Verdict::Refused, command, words[first].items(), words[first].offset);
                else if (*option == u"-v" && first + 1 < words.size())
                    nameOperand(words[first + 1], QStringLiteral("printf -v"), true);
            }
        } else if (command == u"read") {
            const std::size_t operands = options(words, first, command, u"dinNptu", u"a", u"");
            for (std::size_t operand = operands; operand < words.size(); ++operand)
                nameOperand(words[operand], command, true);
        } else if (command == u"mapfile" || command == u"readarray") {
            const std::size_t operands = options(words, first, command, u"dnOsuc", u"", u"C");
            for (std::size_t operand = operands; operand < words.size(); ++operand)
                nameOperand(words[operand], command, true);
        } else if (command == u"getopts") {
            if (first + 1 < words.size())
                nameOperand(words[first + 1], command, true);
        } else if (command == u"wait") {
            options(words, first, command, u"", u"p", u"");
        } else if (command == u"unset") {
            const std::size_t operands = options(words, first, command, u"", u"", u"");
            for (std::size_t operand = operands; operand < words.size(); ++operand)
                nameOperand(words[operand], command, true);
        } else if (command == u"test" || command == u"[") {
            std::vector<Word> arguments(words.begin() + std::ptrdiff_t(first), words.end());
            if (command == u"[" && !arguments.empty() && arguments.back().literal() == QStringLiteral("]"))
                arguments.pop_back();
            analyseTest(command, arguments);
        } else if (command == u"shift" || command == u"return") {
            use(Verdict::Checked, command, itemsOf(words, first), at);
        }
    }

    void declaration(const QString& command, const std::vector<Word>& words, std::size_t first)
    {
        QString flags;
        std::size_t index = first;
        for (; index < words.size(); ++index) {
            const std::optional<QString> literal = words[index].literal();
            if (!literal || !(literal->startsWith(u'-') || literal->startsWith(u'+')) || literal->size() < 2)
                break;
            if (*literal == u"--") {
                ++index;
                break;
            }
            if (literal->startsWith(u'-'))
                flags += literal->mid(1);
        }
        for (; index < words.size(); ++index) {
            const Word& word = words[index];
            const NameParts parts = splitName(word);
            use(Verdict::Refused, command, parts.nameItems, word.offset);
            use(Verdict::Checked, command, parts.subscriptItems, word.offset);
            if (!parts.nameItems.empty() || !isIdentifier(parts.name))
                continue;
            if (flags.contains(u'a') || flags.contains(u'A') || flags.contains(u'i') || flags.contains(u'n'))
                m_analysis.attributed.insert(parts.name);
            if (!parts.assignment)
                continue;
            if (flags.contains(u'n'))
                use(Verdict::Refused, command + QStringLiteral(" -n"), parts.valueItems, word.offset);
            else if (flags.contains(u'i'))
                use(Verdict::Checked, command + QStringLiteral(" -i"), arithmeticValue(word), word.offset, true);
            else
                use(Verdict::Checked, command, parts.valueItems, word.offset);
            m_analysis.sites[parts.name].push_back(parts.valueItems);
        }
    }

    // The value of NAME=value for an integer variable.
    static Items arithmeticValue(const Word& word)
    {
        Word value;
        bool seen = false;
        for (const Segment& segment : word.segments) {
            if (seen) {
                value.segments.push_back(segment);
                continue;
            }
            if (segment.item)
                continue;
            const qsizetype equals = segment.text.indexOf(u'=');
            if (equals >= 0) {
                seen = true;
                value.segments.push_back(Segment{segment.text.mid(equals + 1), segment.quoted, std::nullopt});
            }
        }
        return arithmeticItems(value);
    }

    static bool isBinary(const std::optional<QString>& word)
    {
        return word
               && isOneOf(*word, {u"=", u"==", u"!=", u"<", u">", u"-eq", u"-ne", u"-lt", u"-le", u"-gt", u"-ge",
                                  u"-nt", u"-ot", u"-ef", u"-a", u"-o"});
    }

    // test and [: bash picks the operators by the number of words and the
    // words themselves, so a value is read as a plain operand only where
    // the count is fixed and it cannot stand for an operator.
    void analyseTest(const QString& command, const std::vector<Word>& arguments)
    {
        for (std::size_t index = 0; index < arguments.size(); ++index) {
            const std::optional<QString> literal = arguments[index].literal();
            if (literal && (*literal == u"-v" || *literal == u"-R")) {
                const QString what = command + u' ' + *literal;
                use(Verdict::Checked, what, itemsOf(arguments, 0), arguments.front().offset);
                if (index + 1 < arguments.size())
                    nameOperand(arguments[index + 1], what, false);
                return;
            }
        }
        const Items items = itemsOf(arguments, 0);
        if (items.empty())
            return;
        const qsizetype at = arguments.front().offset;
        bool fixed = true;
        for (const Word& word : arguments) {
            if (word.splits)
                fixed = false;
        }
        std::vector<std::size_t> operands;
        const auto literal = [&](std::size_t index) { return arguments[index].literal(); };
        switch (arguments.size()) {
        case 1:
            operands = {0};
            break;
        case 2:
            if (literal(0))
                operands = {1};
            break;
        case 3:
            if (isBinary(literal(1)))
                operands = {0, 2};
            else if (literal(0) == QStringLiteral("!") && literal(1))
                operands = {2};
            break;
        case 4:
            if (literal(0) == QStringLiteral("!") && isBinary(literal(2)))
                operands = {1, 3};
            break;
        default:
            break;
        }
        bool plain = fixed;
        for (std::size_t index = 0; index < arguments.size() && plain; ++index) {
            if (!arguments[index].items().empty()
                && std::find(operands.begin(), operands.end(), index) == operands.end())
                plain = false;
        }
        if (!plain)
            use(Verdict::Checked, command, items, at);
    }

    QString m_text;
    QList<qint8> m_marks;
    Analysis& m_analysis;
    qsizetype m_base = 0;
    qsizetype m_at = 0;
    std::vector<HereDocument> m_pending;
};

// Variables whose value bash reads as more than a string.
bool isSpecialVariable(const QString& name)
{
    return isOneOf(name, {u"PS0", u"PS1", u"PS2", u"PS3", u"PS4", u"PROMPT_COMMAND", u"BASH_ENV", u"ENV", u"SECONDS",
                          u"RANDOM", u"SRANDOM", u"LINENO", u"OPTIND", u"BASH_ARGV0", u"BASH_XTRACEFD", u"BASH_COMPAT",
                          u"HISTCMD"});
}

} // namespace

bool MivShellPlaceClassifier::Result::anyChecked() const
{
    return std::any_of(places.begin(), places.end(),
                       [](const Place& place) { return place.verdict == Verdict::Checked; });
}

const MivShellPlaceClassifier::Place* MivShellPlaceClassifier::Result::firstRefused() const
{
    for (const Place& place : places) {
        if (place.verdict == Verdict::Refused)
            return &place;
    }
    return nullptr;
}

const MivShellPlaceClassifier::Place* MivShellPlaceClassifier::Result::firstChecked() const
{
    for (const Place& place : places) {
        if (place.verdict == Verdict::Checked)
            return &place;
    }
    return nullptr;
}

MivShellPlaceClassifier::Result MivShellPlaceClassifier::classify(const QString& text, const QList<qint8>& marks,
                                                                  std::uint32_t pathPlaceholders)
{
    Analysis analysis;
    analysis.pathPlaceholders = pathPlaceholders;
    Reader reader(text, marks, analysis, 0);
    reader.parseList(Reader::Stop::End);

    // Which variables may hold a placeholder's value: grown until no
    // assignment adds one.
    QSet<QString> carriers = analysis.setUnknown;
    const auto carries = [&](const Item& item, const auto& self) -> bool {
        switch (item.kind) {
        case Item::Kind::Placeholder:
        case Item::Kind::Positional:
        case Item::Kind::Unknown:
            return true;
        case Item::Kind::Variable:
            return carriers.contains(item.name);
        case Item::Kind::Substitution:
            return std::any_of(analysis.substitutions[std::size_t(item.index)].begin(),
                               analysis.substitutions[std::size_t(item.index)].end(), [&](const Item& inner) {
                                   return inner.kind != Item::Kind::Substitution || inner.index != item.index
                                              ? self(inner, self)
                                              : false;
                               });
        case Item::Kind::Clean:
            return false;
        }
        return false;
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (auto site = analysis.sites.constBegin(); site != analysis.sites.constEnd(); ++site) {
            if (carriers.contains(site.key()))
                continue;
            for (const Items& items : site.value()) {
                if (std::any_of(items.begin(), items.end(), [&](const Item& item) { return carries(item, carries); })) {
                    carriers.insert(site.key());
                    grew = true;
                    break;
                }
            }
        }
    }
    for (const Analysis::Assignment& assignment : analysis.plainAssignments) {
        if (analysis.attributed.contains(assignment.name) || isSpecialVariable(assignment.name))
            analysis.uses.push_back(Use{Verdict::Checked, assignment.name + u'=', assignment.items, assignment.offset});
    }

    Result result;
    const bool anyPlaceholder = std::any_of(marks.begin(), marks.end(), [](qint8 mark) { return mark >= 0; });
    for (const Use& use : analysis.uses) {
        int placeholder = -1;
        bool carried = false;
        for (const Item& item : use.items) {
            if (item.kind == Item::Kind::Placeholder) {
                placeholder = item.index;
                carried = true;
                break;
            }
            carried = carried || carries(item, carries);
        }
        // A variable only carries what the text hands to the shell.
        if (!carried || (placeholder < 0 && !anyPlaceholder))
            continue;
        Verdict verdict = use.verdict;
        if (use.arithmetic)
            verdict = placeholder >= 0 ? Verdict::Refused : Verdict::Checked;
        const bool told = std::any_of(result.places.begin(), result.places.end(), [&](const Place& place) {
            return place.verdict == verdict && place.what == use.what && place.placeholder == placeholder;
        });
        if (!told)
            result.places.push_back(Place{verdict, use.what, placeholder, use.offset});
    }
    if (analysis.confusedAt && anyPlaceholder)
        result.places.push_back(Place{Verdict::Refused, QString(), -1, *analysis.confusedAt});
    std::stable_sort(result.places.begin(), result.places.end(),
                     [](const Place& a, const Place& b) { return a.offset < b.offset; });
    return result;
}
