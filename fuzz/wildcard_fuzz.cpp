// Wildcard patterns come from the user (quick filter, select-by-pattern,
// colouring rules) and meet every name of a folder: the linear matcher must
// answer what the wildcards always meant, for any pattern and any name.
//
// Input: one byte of options (bit 0 case-insensitive, bit 1 diacritics
// ignored, bit 2 the rest read as raw UTF-16 so lone surrogates appear
// anywhere), then the pattern up to the first "\n", then the text.
//
// Two references:
// - The expression the wildcards were once translated to ("^", "?" as ".",
//   "*" as ".*?", everything else escaped, "$"), run by ICU with the same
//   options. It is the meaning to keep, with two deliberate differences:
//   "*" and "?" take line breaks as well (the translation lacked the "s"
//   flag, so "*" skipped a name holding a newline: the reference gets
//   "(?s)"), and with diacritics ignored the pattern is stripped before it
//   is parsed (stripping the translated expression turned an escaped
//   combining mark into an escape of the next character: "e\u0301*" meant
//   "e", "e.", "e.."; the reference strips the wildcard first). Backtracking
//   makes ICU slow on many stars, so it is asked only for up to three stars
//   and short texts.
// - A plain table match over code points, the shell's meaning of "*" and "?"
//   with "[" literal, on valid UTF-8 with the options off. glibc's fnmatch
//   was this reference once, but in the C.UTF-8 locale Debian's glibc gives
//   it "?" stands for a byte, not a character, so it disagreed on every
//   multi-byte character: the table counts code points as the matcher does.
//
// Properties: the two agreements, and a text without wildcards matching
// itself under every option. The fuzzer's time limit catches a matcher that
// stops being linear on long inputs.

#include "FuzzSupport.h"

#include "platform/RegularExpression.h"
#include "platform/Wildcard.h"

#include <vector>

namespace {

// The translation the callers used before the matcher existed.
QString translated(const QString& wildcard)
{
    QString pattern = QStringLiteral("(?s)^");
    for (const QChar c : wildcard) {
        if (c == u'?')
            pattern += u'.';
        else if (c == u'*')
            pattern += QLatin1String(".*?");
        else if (c.isLetterOrNumber() || c.isSurrogate())
            pattern += c;
        else if (c == u'\n')
            pattern += QLatin1String("\\n");
        else
            pattern += u'\\', pattern += c;
    }
    return pattern + u'$';
}

bool isPlainUtf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Whole-text glob match by table: reachable[j] says whether the pattern
// read so far can end just before text position j.
bool globMatches(const QList<uint>& pattern, const QList<uint>& text)
{
    std::vector<char> reachable(size_t(text.size()) + 1, 0);
    reachable[0] = 1;
    for (const uint p : pattern) {
        std::vector<char> next(reachable.size(), 0);
        if (p == u'*') {
            char any = 0;
            for (size_t j = 0; j < reachable.size(); ++j)
                next[j] = any = char(any | reachable[j]);
        } else {
            for (size_t j = 0; j < size_t(text.size()); ++j)
                next[j + 1] = char(reachable[j] && (p == u'?' || p == text[qsizetype(j)]));
        }
        reachable = std::move(next);
    }
    return reachable.back();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t flags = input.byte();
    const int options = flags & 3;
    const bool raw = flags & 4;
    const QByteArray patternBytes = input.part();
    const QByteArray textBytes = input.rest();
    const QString pattern = raw ? fuzz::rawUtf16(patternBytes) : fuzz::text(patternBytes);
    const QString text = raw ? fuzz::rawUtf16(textBytes) : fuzz::text(textBytes);

    const plat::Wildcard wildcard(pattern, options);
    const bool matched = wildcard.matches(text);

    const bool fewStars = pattern.count(u'*') <= 3 && pattern.size() <= 64 && text.size() <= 64;
    if (fewStars) {
        const QString source =
            (options & plat::Wildcard::DiacriticInsensitive) ? plat::RegularExpression::strippingDiacritics(pattern) : pattern;
        const plat::RegularExpression reference(translated(source), options);
        FUZZ_CHECK(reference.isValid(), fuzz::show(translated(source)));
        FUZZ_CHECK(reference.matches(text) == matched, "options " + std::to_string(options), "pattern " + fuzz::show(pattern),
                   "text " + fuzz::show(text), "matcher " + fuzz::show(matched));
    }

    if (!raw && options == 0 && isPlainUtf8(patternBytes) && isPlainUtf8(textBytes)) {
        const bool byTable = globMatches(pattern.toUcs4(), text.toUcs4());
        FUZZ_CHECK(byTable == matched, "pattern " + fuzz::show(pattern), "text " + fuzz::show(text),
                   "matcher " + fuzz::show(matched));
    }

    if (!text.contains(u'*') && !text.contains(u'?')) {
        for (const int each : {0, 1, 2, 3})
            FUZZ_CHECK(plat::Wildcard(text, each).matches(text), "options " + std::to_string(each), fuzz::show(text));
    }
    return 0;
}
