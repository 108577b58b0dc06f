#include "FileData/MivProgramPath.h"

#include "platform/Path.h"

#include <QStringView>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Characters the shell reads as themselves anywhere in a word after a "/":
// no quoting, expansion, globbing or separator among them. Other letters
// too (no shell syntax is outside ASCII).
bool readAsItself(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u > 0x7f
           || QStringView(u"/._-+,:@%").contains(c);
}

// The one word the text reads as when it is a shell word made only of
// quoted parts, escaped characters and characters read as themselves, with
// at least one quote or escape; nothing for anything else (a blank, an
// expansion, a glob, an unclosed quote, a line continuation).
std::optional<QString> quotedWord(QStringView text)
{
    QString word;
    bool quoted = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c == u'\'') {
            const qsizetype close = text.indexOf(u'\'', at + 1);
            if (close < 0)
                return std::nullopt;
            word += text.mid(at + 1, close - at - 1);
            at = close;
            quoted = true;
        } else if (c == u'"') {
            for (++at;; ++at) {
                if (at >= text.size())
                    return std::nullopt;
                const QChar d = text.at(at);
                if (d == u'"')
                    break;
                if (d == u'$' || d == u'`' || d == u'!')
                    return std::nullopt;
                if (d == u'\\' && at + 1 < text.size() && text.at(at + 1) == u'\n')
                    return std::nullopt;
                if (d == u'\\' && at + 1 < text.size() && QStringView(u"\"\\$`").contains(text.at(at + 1)))
                    word += text.at(++at);
                else
                    word += d;
            }
            quoted = true;
        } else if (c == u'\\') {
            if (at + 1 >= text.size() || text.at(at + 1) == u'\n')
                return std::nullopt;
            word += text.at(++at);
            quoted = true;
        } else if (readAsItself(c)) {
            word += c;
        } else {
            return std::nullopt;
        }
    }
    if (!quoted || word.isEmpty())
        return std::nullopt;
    return word;
}

} // namespace

std::optional<QString> MivProgramPath::file(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // A file there is the program, whatever its name holds. So is a link,
    // also one whose target is gone (the shell then says so).
    struct stat info;
    if (plat::Path::lstat(path, &info) == 0)
        return path;
    // A path written as one quoted word stays that file when it is missing:
    // read as command text, a picked "/media/x/a;b" would run "b".
    return quotedWord(path);
}

QString MivProgramPath::quoted(const QString& file)
{
    if (file.startsWith(u'/') && std::all_of(file.cbegin(), file.cend(), readAsItself))
        return file;
    QString quoted = file;
    quoted.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + quoted + u'\'';
}
