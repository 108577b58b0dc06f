#include "app/tools/MivShellQuoteScanner.h"

namespace {

// Characters after which a "#" begins a comment.
bool endsWord(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\n':
    case u';':
    case u'&':
    case u'|':
    case u'(':
    case u')':
    case u'<':
    case u'>':
        return true;
    default:
        return false;
    }
}

} // namespace

void MivShellQuoteScanner::feed(QStringView text)
{
    for (const QChar c : text)
        feed(c);
}

bool MivShellQuoteScanner::inCommand() const
{
    return m_stack.empty() || m_stack.back().frame == Frame::Subshell || m_stack.back().frame == Frame::Backquote;
}

bool MivShellQuoteScanner::inDouble() const
{
    if (m_stack.empty())
        return false;
    const Level& top = m_stack.back();
    return top.frame == Frame::Double || (top.frame == Frame::Brace && top.inDouble);
}

void MivShellQuoteScanner::push(Frame frame)
{
    m_stack.push_back(Level{frame, inDouble()});
    m_wordStart = frame == Frame::Subshell || frame == Frame::Backquote;
}

void MivShellQuoteScanner::pop()
{
    const bool comment = m_stack.back().frame == Frame::Comment;
    m_stack.pop_back();
    // A closing quote or bracket leaves the word going on; a comment ends
    // with its line.
    m_wordStart = comment;
}

void MivShellQuoteScanner::feed(QChar c)
{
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
            return;
        case u'{':
            push(Frame::Brace);
            return;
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
        default:
            break;
        }
    }

    if (m_stack.empty() || inCommand()) {
        feedCommand(c);
        return;
    }
    Level& top = m_stack.back();
    switch (top.frame) {
    case Frame::Single:
        if (c == u'\'')
            pop();
        return;
    case Frame::Comment:
        if (c == u'\n')
            pop();
        return;
    case Frame::AnsiC:
        if (c == u'\\')
            m_escape = true;
        else if (c == u'\'')
            pop();
        return;
    case Frame::Double:
    case Frame::Brace:
        if (c == u'\\')
            m_escape = true;
        else if (c == u'$')
            m_dollar = true;
        else if (c == u'`')
            push(Frame::Backquote);
        else if (c == (top.frame == Frame::Double ? u'"' : u'}'))
            pop();
        else if (top.frame == Frame::Brace && c == u'"')
            push(Frame::Double);
        else if (top.frame == Frame::Brace && c == u'\'' && !top.inDouble)
            push(Frame::Single);
        return;
    case Frame::Subshell:
    case Frame::Backquote:
        break;
    }
}

void MivShellQuoteScanner::feedCommand(QChar c)
{
    Level* const top = m_stack.empty() ? nullptr : &m_stack.back();
    switch (c.unicode()) {
    case u'\\':
        m_escape = true;
        m_wordStart = false;
        return;
    case u'\'':
        push(Frame::Single);
        return;
    case u'"':
        push(Frame::Double);
        return;
    case u'$':
        m_dollar = true;
        m_wordStart = false;
        return;
    case u'`':
        if (top && top->frame == Frame::Backquote)
            pop();
        else
            push(Frame::Backquote);
        return;
    case u'#':
        if (m_wordStart)
            push(Frame::Comment);
        return;
    case u'(':
        if (top && top->frame == Frame::Subshell)
            ++top->parens;
        break;
    case u')':
        if (top && top->frame == Frame::Subshell) {
            if (top->parens == 0) {
                pop();
                return;
            }
            --top->parens;
        }
        break;
    default:
        break;
    }
    m_wordStart = endsWord(c);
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
        return m_stack.back().inDouble ? Quoting::Double : Quoting::Bare;
    case Frame::Subshell:
    case Frame::Backquote:
    case Frame::Comment:
        break;
    }
    return Quoting::Bare;
}

void MivShellQuoteScanner::wordInserted()
{
    m_escape = false;
    m_dollar = false;
    m_wordStart = false;
}
