#include "app/tools/MivShellNameRule.h"

bool MivShellNameRule::mayRunOrAssign(QStringView value)
{
    for (qsizetype at = 0; at < value.size(); ++at) {
        const QChar c = value.at(at);
        const QChar next = at + 1 < value.size() ? value.at(at + 1) : QChar();
        if (c == u'$' || c == u'`')
            return true;
        if ((c == u'<' || c == u'>') && next == u'(')
            return true;
        if ((c == u'+' || c == u'-') && next == c)
            return true;
        if (c != u'=')
            continue;
        // "==": a comparison, both characters.
        if (next == u'=') {
            ++at;
            continue;
        }
        const QChar before = at > 0 ? value.at(at - 1) : QChar();
        if (before == u'!')
            continue;
        // "<=" and ">=" compare; "<<=" and ">>=" assign.
        if ((before == u'<' || before == u'>') && !(at > 1 && value.at(at - 2) == before))
            continue;
        return true;
    }
    return false;
}
