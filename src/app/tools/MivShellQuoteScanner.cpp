/*
 * Follows shell text one character at a time, keeping the state that tells which quoting holds at
 * the current point and whether it lies in arithmetic. Open quotes, substitutions, expansions and
 * here-document bodies are levels on m_stack, whose back decides how a character is read;
 * m_command follows the outermost command, and a substitution's level has its own. A character
 * goes first to a here-document's delimiter, then to the comparison of body lines, then to a
 * pending backslash or "$", and last to the innermost level. wordInserted() must be called where
 * the inserted word stands, between the characters fed before and after it, since it works on the
 * state of that moment.
 */
#include "app/tools/MivShellQuoteScanner.h"

#include <utility>

namespace {

// Letters, digits and "_": what a shell variable's name is made of.
bool isNameCharacter(QChar c)
{
    // ASCII ranges on purpose narrower than QChar's own letter test: "é" does not count, so "é=1"
    // is no assignment here.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Words after which the next word is again a command word.
bool leadsACommand(QStringView word)
{
    // "for" and "case" are not listed: a name or a value follows them, so endWord() reads the
    // words after them as arguments until a separator or a bracket.
    for (const char16_t* reserved :
         {u"if", u"then", u"else", u"elif", u"do", u"while", u"until", u"!", u"{", u"time"}) {
        if (word == QStringView(reserved))
            return true;
    }
    return false;
}

// Builtins that declare variables: with -i their values are arithmetic,
// with -n their values are names of variables.
bool declares(QStringView word)
{
    for (const char16_t* builtin : {u"declare", u"typeset", u"local", u"export", u"readonly"}) {
        if (word == QStringView(builtin))
            return true;
    }
    return false;
}

// Operators of [[ … ]] whose operands bash evaluates as arithmetic (or, -v
// and -R, as a variable's name with its subscript).
bool isArithmeticTestOperator(QStringView word)
{
    // Comparisons of strings such as "==" and "-z" are left out, so endWord() keeps the kind Test
    // for them.
    for (const char16_t* op : {u"-eq", u"-ne", u"-lt", u"-le", u"-gt", u"-ge", u"-v", u"-R"}) {
        if (word == QStringView(op))
            return true;
    }
    return false;
}

} // namespace

bool MivShellQuoteScanner::Command::operator==(const Command& other) const
{
    // Two words longer than kWordKept compare equal if their kept beginnings and lengths agree;
    // endWord() does not read such words by name. testHoldsWord takes no part in the comparison.
    return kind == other.kind && text == other.text && length == other.length && plain == other.plain
           && identifier == other.identifier && assignment == other.assignment;
}

bool MivShellQuoteScanner::HereDocument::operator==(const HereDocument& other) const
{
    // feedBodyLine() compares no line with an unmatchable delimiter, so its text makes no
    // difference to what follows.
    return quoted == other.quoted && stripTabs == other.stripTabs && unmatchable == other.unmatchable
           && (unmatchable || delimiter == other.delimiter);
}

bool MivShellQuoteScanner::operator==(const MivShellQuoteScanner& other) const
{
    return m_stack == other.m_stack && m_command == other.m_command && m_escape == other.m_escape
           && m_dollar == other.m_dollar && m_wordStart == other.m_wordStart && m_redirect == other.m_redirect
           && m_openParen == other.m_openParen && m_delimiter == other.m_delimiter
           && m_pendingBodies == other.m_pendingBodies && m_body == other.m_body && m_lessRun == other.m_lessRun;
}

void MivShellQuoteScanner::feed(QStringView text)
{
    // All state is in members, so feeding a text in pieces ends in the same state as feeding it
    // whole.
    for (const QChar c : text)
        feed(c);
}

bool MivShellQuoteScanner::inCommand() const
{
    // An empty stack is the outermost command. A plain "(…)" group pushes no level, so its text
    // counts as command text too.
    return m_stack.empty() || m_stack.back().frame == Frame::Subshell || m_stack.back().frame == Frame::Backquote;
}

bool MivShellQuoteScanner::inDouble() const
{
    if (m_stack.empty())
        return false;
    // Only the innermost level counts: in "$(x)" within double quotes, "x" is command text again.
    // A brace expansion has no quoting of its own and answers with what push() saved from around
    // it.
    const Level& top = m_stack.back();
    return top.frame == Frame::Double || top.frame == Frame::HereDocument
           || (top.frame == Frame::Brace && top.inDouble);
}

bool MivShellQuoteScanner::inArithmetic() const
{
    const auto arithmeticCommand = [](const Command& command) {
        return command.kind == CommandKind::Let || command.kind == CommandKind::IntegerDeclare
               || command.kind == CommandKind::ArithmeticTest;
    };
    if (arithmeticCommand(m_command))
        return true;
    // Anywhere inside: what a substitution there prints is evaluated too.
    for (const Level& level : m_stack) {
        switch (level.frame) {
        case Frame::Arithmetic:
            return true;
        case Frame::Brace:
            if (level.part == BracePart::Subscript || level.part == BracePart::Colon || level.part == BracePart::Offset)
                return true;
            break;
        case Frame::Subshell:
        case Frame::Backquote:
            if (arithmeticCommand(level.command))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

MivShellQuoteScanner::Command& MivShellQuoteScanner::command()
{
    // Meaningful only while inCommand() holds; on a quote's level this would give a command that
    // nothing follows.
    return m_stack.empty() ? m_command : m_stack.back().command;
}

template <typename Visit>
void MivShellQuoteScanner::forEachCommand(Visit&& visit)
{
    visit(m_command);
    for (Level& level : m_stack) {
        if (level.frame == Frame::Subshell || level.frame == Frame::Backquote)
            visit(level.command);
    }
}

void MivShellQuoteScanner::push(Frame frame)
{
    Level level;
    level.frame = frame;
    // Read before the new level goes on the stack, so that it describes the surroundings and not
    // the level itself.
    level.inDouble = inDouble();
    m_stack.push_back(level);
    // A substitution begins at a word's start, so the "#" in "$(# note" opens a comment.
    m_wordStart = frame == Frame::Subshell || frame == Frame::Backquote;
}

void MivShellQuoteScanner::pushArithmetic(std::uint32_t parens, bool bracket)
{
    push(Frame::Arithmetic);
    // parens is the number of closing brackets that must come before the one that ends the level.
    // "$((1+(2)))" starts at 1, its inner "(" makes 2, two ")" bring it to 0, and the third pops
    // the level.
    m_stack.back().parens = parens;
    m_stack.back().bracket = bracket;
}

void MivShellQuoteScanner::pop()
{
    const bool comment = m_stack.back().frame == Frame::Comment;
    m_stack.pop_back();
    // A closing quote or bracket leaves the word going on; a comment ends
    // with its line.
    m_wordStart = comment;
}

bool MivShellQuoteScanner::feedDelimiter(QChar c)
{
    // Returns false for the character that ends the delimiter, which is then read as command text:
    // the line break after "<<EOF" must still reach feedCommand(), which starts the body there.
    DelimiterWord& word = *m_delimiter;
    const char16_t u = c.unicode();
    // Only a "-" right behind "<<" strips tabs. In "<< -E" the blank comes first, and "-E" is the
    // delimiter.
    if (std::exchange(word.first, false) && u == u'-') {
        // "<<-": leading tabs of the body's lines go.
        word.document.stripTabs = true;
        return true;
    }
    if (!word.started) {
        if (u == u' ' || u == u'\t')
            return true;
        word.started = true;
    }
    // With a "$" or a backquote in the delimiter, quoted or not, no line is compared with it, and
    // the body stays open for the rest of the text.
    if (u == u'$' || u == u'`')
        word.document.unmatchable = true;
    if (word.escape) {
        word.escape = false;
        word.document.delimiter += c;
        return true;
    }
    if (word.quote != 0) {
        if (u == u'\\' && word.quote == u'"')
            word.escape = true;
        else if (u == word.quote)
            word.quote = 0;
        else
            word.document.delimiter += c;
        return true;
    }
    switch (u) {
    case u'\\':
        word.escape = true;
        word.document.quoted = true;
        return true;
    case u'\'':
    case u'"':
        word.quote = u;
        word.document.quoted = true;
        return true;
    case u' ':
    case u'\t':
    case u'\n':
    case u';':
    case u'&':
    case u'|':
    case u'<':
    case u'>':
    case u'(':
    case u')':
        // Queued and not started, because the rest of the line is still command text: "cat <<A
        // <<B" queues two bodies, which startBody() takes in that order.
        m_pendingBodies.push_back(std::move(word.document));
        m_delimiter.reset();
        return false;
    default:
        word.document.delimiter += c;
        return true;
    }
}

void MivShellQuoteScanner::startBody()
{
    Body body;
    body.document = m_pendingBodies.front();
    m_pendingBodies.erase(m_pendingBodies.begin());
    // Taken before push(), so that cutting the stack back to this size removes the body's own
    // level along with those its text opened.
    body.depth = m_stack.size();
    const bool literal = body.document.quoted;
    m_body = std::move(body);
    push(Frame::HereDocument);
    m_stack.back().literal = literal;
    m_wordStart = false;
}

bool MivShellQuoteScanner::feedBodyLine(QChar c)
{
    // Runs beside the normal reading: false lets the character go on to be read for expansions as
    // well. True is returned only for the line break that ends the body, which nothing else may
    // see.
    Body& body = *m_body;
    if (body.document.unmatchable)
        return false;
    // In an unquoted body a backslash before a line break joins the lines,
    // both going, before the shell looks for the delimiter.
    if (std::exchange(body.backslash, false)) {
        if (c == u'\n')
            return false;
        // The held backslash joined no lines, so it counts as part of the line after all: "E\OF"
        // does not end a body whose delimiter is "EOF", while "EO\", a line break and "F" do.
        matchBodyLine(u'\\');
    }
    // m_escape still belongs to the character before, so the second backslash of a pair is an
    // ordinary one and does not join the next line.
    if (c == u'\\' && !body.document.quoted && !m_escape) {
        body.backslash = true;
        return false;
    }
    if (c == u'\n') {
        if (!body.differs && body.matched == body.document.delimiter.size()) {
            // The body ends here, whatever its text left open.
            m_stack.resize(body.depth);
            m_body.reset();
            m_escape = false;
            m_dollar = false;
            m_openParen = OpenParen::None;
            m_wordStart = true;
            // Bodies follow one another without command text between them, so the next one starts
            // on the very next line.
            if (!m_pendingBodies.empty())
                startBody();
            return true;
        }
        body.matched = 0;
        body.differs = false;
        return false;
    }
    matchBodyLine(c);
    return false;
}

void MivShellQuoteScanner::matchBodyLine(QChar c)
{
    Body& body = *m_body;
    if (body.differs)
        return;
    // Tabs are skipped only before the first matched character. With "<<-EOF", a tab and "EOF" end
    // the body; "E", a tab and "OF" do not.
    if (c == u'\t' && body.matched == 0 && body.document.stripTabs)
        return;
    // A character beyond a full match also lands in the else branch, so "EOFx" does not pass for
    // "EOF".
    if (body.matched < body.document.delimiter.size() && body.document.delimiter.at(body.matched) == c)
        ++body.matched;
    else
        body.differs = true;
}

void MivShellQuoteScanner::feed(QChar c)
{
    // Counts the "<" read just before c. After "<<" another character opens a delimiter and is its
    // first character, while a third "<" makes a here-string, which has no body. Only
    // feedCommand() counts them, so the shift in "$((1<<2))" starts nothing.
    const std::uint8_t lessRun = std::exchange(m_lessRun, 0);
    if (lessRun == 2 && c != u'<' && !m_delimiter && inCommand())
        m_delimiter = DelimiterWord{};
    if (m_delimiter && feedDelimiter(c))
        return;
    if (m_body && feedBodyLine(c))
        return;
    // Both hold for the very next character only: "((" is arithmetic, "( (" is two groups.
    const OpenParen openParen = std::exchange(m_openParen, OpenParen::None);
    const bool redirect = std::exchange(m_redirect, false);
    // Settled before "$" and brackets are looked at, so "\$(" opens no substitution. feedCommand()
    // has already marked the word as not plain at the backslash.
    if (m_escape) {
        m_escape = false;
        m_wordStart = false;
        return;
    }
    if (m_dollar) {
        m_dollar = false;
        switch (c.unicode()) {
        case u'(':
            push(Frame::Subshell);
            // "$((" is arithmetic.
            m_openParen = OpenParen::Dollar;
            return;
        case u'[':
            // "$[…]", the old form of "$((…))".
            pushArithmetic(0, true);
            return;
        case u'{':
            push(Frame::Brace);
            return;
        // m_dollar is already cleared, so the "(" of "$$(" is not taken for the start of a
        // substitution.
        case u'$':
            // "$$", the shell's process number.
            return;
        case u'\'':
            // $'…' outside double quotes; inside them the quote is a character.
            if (!inDouble()) {
                push(Frame::AnsiC);
                return;
            }
            break;
        case u'"':
            // $"…" outside double quotes; inside them "$" is a character and
            // the quote closes them.
            if (!inDouble()) {
                push(Frame::Double);
                return;
            }
            break;
        // The "$" opened nothing, so c is read as usual by its level, as the "H" of "$HOME" is.
        default:
            break;
        }
    }

    if (inCommand()) {
        feedCommand(c, openParen, redirect, lessRun);
        return;
    }
    Level& top = m_stack.back();
    switch (top.frame) {
    case Frame::Single:
        if (c == u'\'')
            pop();
        return;
    case Frame::Comment:
        if (c == u'\n') {
            pop();
            // feedCommand() does not see this line break, so the command is ended here. pop()
            // comes first, so that command() gives the command the comment stood in.
            endCommand(c);
        }
        return;
    case Frame::AnsiC:
        if (c == u'\\')
            m_escape = true;
        else if (c == u'\'')
            pop();
        return;
    case Frame::Arithmetic:
        feedArithmetic(top, c);
        return;
    case Frame::HereDocument:
        // Unquoted, as inside "…" but with quotes as plain characters.
        if (!top.literal)
            feedExpansionStart(c);
        return;
    case Frame::Brace:
        // Characters that only move the expansion from part to part stop here; the rest are read
        // much as in double quotes, with "}" as the end.
        if (feedBracePart(top, c))
            return;
        [[fallthrough]];
    case Frame::Double:
        if (feedExpansionStart(c))
            return;
        if (c == (top.frame == Frame::Double ? u'"' : u'}'))
            pop();
        else if (top.frame == Frame::Brace && c == u'"')
            push(Frame::Double);
        else if (top.frame == Frame::Brace && c == u'\'' && !top.inDouble)
            push(Frame::Single);
        return;
    // inCommand() holds for these two, so they have been handled above.
    case Frame::Subshell:
    case Frame::Backquote:
        break;
    }
}

void MivShellQuoteScanner::feedCommand(QChar c, OpenParen openParen, bool redirect, std::uint8_t lessRun)
{
    Level* const top = m_stack.empty() ? nullptr : &m_stack.back();
    Command& current = command();
    // Called before push() or pop(), since current and top may refer into m_stack and must not be
    // used once it changes. A word that is not plain is not read by name in endWord(), and without
    // identifier a later "=" makes no assignment.
    const auto quoted = [&current] {
        current.plain = false;
        current.identifier = false;
    };
    switch (c.unicode()) {
    case u'\\':
        m_escape = true;
        m_wordStart = false;
        quoted();
        return;
    case u'\'':
        quoted();
        push(Frame::Single);
        return;
    case u'"':
        quoted();
        push(Frame::Double);
        return;
    case u'$':
        m_dollar = true;
        m_wordStart = false;
        quoted();
        return;
    case u'`':
        quoted();
        // Directly inside backquotes another one can only close them; a nested pair is seen only
        // within a further level, such as a quote.
        if (top && top->frame == Frame::Backquote)
            pop();
        else
            push(Frame::Backquote);
        return;
    case u'#':
        if (m_wordStart) {
            push(Frame::Comment);
            return;
        }
        break;
    case u'(':
        endWord();
        if (openParen == OpenParen::Dollar) {
            // "$((…))": the substitution just opened is arithmetic.
            top->frame = Frame::Arithmetic;
            // Two ")" must close it: the first lowers the count to 0, the second pops the level.
            top->parens = 1;
            m_wordStart = false;
            return;
        }
        if (openParen == OpenParen::Word) {
            // "((…))", also in "for ((…))": the first "(" opened no group.
            if (top && top->frame == Frame::Subshell)
                --top->parens;
            current.kind = CommandKind::Other;
            pushArithmetic(1, false);
            return;
        }
        if (top && top->frame == Frame::Subshell)
            ++top->parens;
        // At a word's start, a group: commands follow. Inside one ("a=("),
        // an array's values.
        if (m_wordStart) {
            m_openParen = OpenParen::Word;
            // Inside "[[ … ]]" brackets only group tests, so the kind must outlive them.
            if (current.kind != CommandKind::Test && current.kind != CommandKind::ArithmeticTest)
                current.kind = CommandKind::Start;
        }
        m_wordStart = true;
        return;
    case u')':
        endWord();
        if (top && top->frame == Frame::Subshell) {
            // With no group open, this ")" ends the substitution; otherwise it closes the
            // innermost group.
            if (top->parens == 0) {
                pop();
                return;
            }
            --top->parens;
        }
        // After a group, or a case pattern, a command may follow.
        if (current.kind != CommandKind::Test && current.kind != CommandKind::ArithmeticTest)
            current.kind = CommandKind::Start;
        m_wordStart = true;
        return;
    case u'&':
        // ">&2" redirects; it separates nothing.
        if (redirect) {
            m_wordStart = true;
            return;
        }
        [[fallthrough]];
    case u';':
    case u'|':
    case u'\n':
        // The last word must be read while the command's kind still stands: a "]]" before a line
        // break has to end the test first, or endCommand() would take the break as inside it.
        endWord();
        endCommand(c);
        m_wordStart = true;
        // Here-documents take the lines after the one that opened them.
        if (c == u'\n' && !m_body && !m_pendingBodies.empty())
            startBody();
        return;
    case u'<':
    case u'>':
        endWord();
        if (c == u'<' && lessRun < 3)
            m_lessRun = lessRun + 1;
        m_redirect = true;
        m_wordStart = true;
        return;
    case u' ':
    case u'\t':
        endWord();
        m_wordStart = true;
        return;
    case u'[':
        // "name[…]": an array element, whose subscript is arithmetic.
        if (current.plain && current.identifier) {
            current.identifier = false;
            current.plain = false;
            pushArithmetic(0, true);
            return;
        }
        break;
    default:
        break;
    }
    appendToWord(c);
    m_wordStart = false;
}

void MivShellQuoteScanner::feedArithmetic(Level& top, QChar c)
{
    switch (c.unicode()) {
    case u'\\':
        m_escape = true;
        return;
    case u'\'':
        push(Frame::Single);
        return;
    case u'"':
        push(Frame::Double);
        return;
    case u'$':
        m_dollar = true;
        return;
    case u'`':
        push(Frame::Backquote);
        return;
    case u'(':
    case u'[':
        // Only the level's own kind of bracket is counted: "(" inside "$[…]" and "[" inside
        // "$((…))" change nothing, and the same goes for the closing ones.
        if (top.bracket == (c == u'['))
            ++top.parens;
        return;
    case u')':
    case u']':
        if (top.bracket != (c == u']'))
            return;
        if (top.parens == 0)
            pop();
        else
            --top.parens;
        return;
    default:
        return;
    }
}

bool MivShellQuoteScanner::feedExpansionStart(QChar c)
{
    // These three keep their meaning inside double quotes. True means that c has been used up.
    if (c == u'\\')
        m_escape = true;
    else if (c == u'$')
        m_dollar = true;
    else if (c == u'`')
        push(Frame::Backquote);
    else
        return false;
    return true;
}

bool MivShellQuoteScanner::feedBracePart(Level& top, QChar c)
{
    // Follows where in "${…}" the text stands, because subscripts and offsets are arithmetic. In
    // "${a[i]:2}", "a" leads to Name, "[" to Subscript, "]" back to Name, ":" to Colon and "2" to
    // Offset; in "${x:-y}" the "-" leads to Rest. False leaves c to be read by the caller.
    switch (top.part) {
    case BracePart::Start:
        // A name, a positional or special parameter, or the "#" and "!"
        // before one.
        if (isNameCharacter(c) || c == u'@' || c == u'*' || c == u'#' || c == u'?' || c == u'-' || c == u'!') {
            // Such a sign is taken only as the first character: the "#" of "${x#y}" comes in the
            // Name part and leads to Rest.
            top.part = BracePart::Name;
            return true;
        }
        break;
    case BracePart::Name:
        if (isNameCharacter(c))
            return true;
        if (c == u'[') {
            top.part = BracePart::Subscript;
            top.parens = 0;
            return true;
        }
        if (c == u':') {
            top.part = BracePart::Colon;
            return true;
        }
        break;
    case BracePart::Colon:
        // ":-", ":=", ":?" and ":+" test the value; anything else is a
        // substring's offset.
        if (c == u'-' || c == u'=' || c == u'?' || c == u'+') {
            top.part = BracePart::Rest;
            return true;
        }
        top.part = BracePart::Offset;
        // c is not used up, since it may be a "$" that starts an expansion within the offset.
        return false;
    case BracePart::Subscript:
        // Inner brackets are counted, so in "${a[b[1]]}" the first "]" only brings the count back
        // to 0 and the second ends the subscript.
        if (c == u'[') {
            ++top.parens;
            return true;
        }
        if (c == u']') {
            if (top.parens == 0)
                top.part = BracePart::Name;
            else
                --top.parens;
            return true;
        }
        return false;
    case BracePart::Offset:
    case BracePart::Rest:
        return false;
    }
    top.part = BracePart::Rest;
    return false;
}

void MivShellQuoteScanner::appendToWord(QChar c)
{
    Command& current = command();
    if (c == u'=' && current.identifier) {
        current.assignment = true;
        current.identifier = false;
    } else {
        // A digit is refused only at the start: "x2=" assigns, "2x=" does not, as identifier stays
        // false once lost. The test of plain keeps text behind a quote or "$" from counting as a
        // word's start.
        const bool first = current.length == 0 && current.plain;
        current.identifier = isNameCharacter(c) && (first ? !isDigit(c) : current.identifier);
    }
    if (current.length < Command::kWordKept)
        current.text[current.length] = c.unicode();
    // The length goes on past the kept characters, which tells endWord() that the text is cut off.
    // Stopping at 255 keeps a very long word from coming round to 0 and looking empty.
    if (current.length < 255)
        ++current.length;
}

void MivShellQuoteScanner::endWord()
{
    Command& current = command();
    // Repeated blanks end no word, but "" does: it has length 0 and is not plain, and as the first
    // word it makes the kind Other.
    if (current.length == 0 && current.plain)
        return;
    const bool known = current.plain && current.length <= Command::kWordKept;
    const QStringView word = known ? QStringView(current.text.data(), current.length) : QStringView();
    switch (current.kind) {
    case CommandKind::Start:
        // "NAME=value command" and "if command": the command word follows.
        if (current.assignment || (known && leadsACommand(word)))
            break;
        if (known && word == u"let")
            current.kind = CommandKind::Let;
        else if (known && declares(word))
            current.kind = CommandKind::Declare;
        else if (known && word == u"[[")
            current.kind = CommandKind::Test;
        else
            current.kind = CommandKind::Other;
        break;
    case CommandKind::Declare:
        // Options may be joined, so "-xi" counts as well. The kind then holds to the end of the
        // command, for its later operands.
        if (known && word.startsWith(u'-') && (word.contains(u'i') || word.contains(u'n')))
            current.kind = CommandKind::IntegerDeclare;
        break;
    case CommandKind::Test:
    case CommandKind::ArithmeticTest:
        if (known && word == u"]]") {
            current.kind = CommandKind::Other;
            current.testHoldsWord = false;
        } else if (known && isArithmeticTestOperator(word)) {
            current.kind = CommandKind::ArithmeticTest;
            // The word came before its operator: in "[[ WORD -eq 1 ]]" nothing was arithmetic yet
            // when WORD was inserted, so it is reported now. A word after "-eq" is caught by
            // inArithmetic() instead.
            if (current.testHoldsWord)
                m_arithmeticWord = true;
        }
        break;
    case CommandKind::Other:
    case CommandKind::Let:
    case CommandKind::IntegerDeclare:
        break;
    }
    current.text = {};
    current.length = 0;
    current.plain = true;
    current.identifier = false;
    current.assignment = false;
}

void MivShellQuoteScanner::endCommand(QChar separator)
{
    Command& current = command();
    // Inside [[ … ]], "&&", "||" and line breaks are its own: they end an
    // operand's test, not the command, and a later "-eq" is another test's.
    if ((current.kind == CommandKind::Test || current.kind == CommandKind::ArithmeticTest) && separator != u';') {
        // In "[[ WORD == a && 1 -eq 2 ]]" this clears testHoldsWord, so "-eq" reports nothing. A
        // line break leaves kind and testHoldsWord alone, as the same operand's test may go on.
        if (separator == u'&' || separator == u'|') {
            current.kind = CommandKind::Test;
            current.testHoldsWord = false;
        }
        return;
    }
    current.kind = CommandKind::Start;
    current.testHoldsWord = false;
}

MivShellQuoteScanner::Quoting MivShellQuoteScanner::quoting() const
{
    if (m_stack.empty())
        return Quoting::Bare;
    switch (m_stack.back().frame) {
    case Frame::Single:
        return Quoting::Single;
    case Frame::AnsiC:
        return Quoting::AnsiC;
    case Frame::Double:
        return Quoting::Double;
    case Frame::Brace:
        // A substitution starts afresh: at X in "$(echo X)" the answer is Bare even if double
        // quotes surround the whole.
        return m_stack.back().inDouble ? Quoting::Double : Quoting::Bare;
    case Frame::HereDocument:
        // Bare text there is read as inside "…"; a quoted body expands
        // nothing, a reference there included.
        return Quoting::Double;
    case Frame::Subshell:
    case Frame::Backquote:
    case Frame::Comment:
    case Frame::Arithmetic:
        break;
    }
    return Quoting::Bare;
}

void MivShellQuoteScanner::wordInserted()
{
    // A word in a delimiter would make it unknown; one in a body's line
    // keeps the line from being the delimiter, which the shell looks for
    // in the text as typed.
    if (std::exchange(m_lessRun, 0) == 2 && !m_delimiter && inCommand())
        m_delimiter = DelimiterWord{};
    if (m_delimiter) {
        // Past its start, the delimiter takes a following "-" as its own text and ends at a
        // following blank.
        m_delimiter->first = false;
        m_delimiter->started = true;
        m_delimiter->escape = false;
        m_delimiter->document.quoted = true;
        m_delimiter->document.unmatchable = true;
        return;
    }
    if (m_body && !m_body->document.unmatchable) {
        m_body->differs = true;
        // The word now stands between the backslash and whatever comes next, so a line break after
        // it joins nothing.
        m_body->backslash = false;
    }
    m_escape = false;
    m_dollar = false;
    m_wordStart = false;
    m_redirect = false;
    m_openParen = OpenParen::None;
    if (!m_stack.empty() && m_stack.back().frame == Frame::Brace) {
        // As the quote that starts a reference would.
        BracePart& part = m_stack.back().part;
        if (part == BracePart::Start || part == BracePart::Name)
            part = BracePart::Rest;
        else if (part == BracePart::Colon)
            part = BracePart::Offset;
    }
    if (inCommand()) {
        // Without this, a command word made only of the insertion would have length 0 and be
        // plain, and endWord() would pass over it.
        command().plain = false;
        command().identifier = false;
    }
    if (inArithmetic())
        m_arithmeticWord = true;
    // Marks the open tests at every depth, not just the innermost: in "[[ $(echo WORD) -eq 1 ]]"
    // what the substitution prints is the outer test's operand, and the "-eq" that follows must
    // find it marked.
    forEachCommand([](Command& each) {
        if (each.kind == CommandKind::Test || each.kind == CommandKind::ArithmeticTest)
            each.testHoldsWord = true;
    });
}
