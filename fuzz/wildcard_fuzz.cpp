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
// - glibc's fnmatch (no flags but FNM_NOESCAPE, UTF-8 locale) on the part of
//   the syntax the two share: both sides valid UTF-8 without NUL, the
//   options off, no "[" in the pattern. They differ on "[...]" (a class for
//   fnmatch, literal here), on the options (fnmatch has none for diacritics
//   and folds case one character at a time), and on bytes that are not
//   UTF-8 (here lone surrogates, one character each; fnmatch falls back to
//   bytes). fnmatch backtracks too, so the same limits apply.
//
// Properties: the two agreements, and a text without wildcards matching
// itself under every option. The fuzzer's time limit catches a matcher that
// stops being linear on long inputs.

#include "FuzzSupport.h"

#include "platform/RegularExpression.h"
#include "platform/Wildcard.h"

#include <clocale>
#include <fnmatch.h>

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
    return !bytes.contains('\0') && QString::fromUtf8(bytes).toUtf8() == bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    std::setlocale(LC_ALL, "C.UTF-8");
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

    if (fewStars && !raw && options == 0 && !patternBytes.contains('[') && isPlainUtf8(patternBytes)
        && isPlainUtf8(textBytes)) {
        const bool byFnmatch = ::fnmatch(patternBytes.constData(), textBytes.constData(), FNM_NOESCAPE) == 0;
        FUZZ_CHECK(byFnmatch == matched, "pattern " + fuzz::show(pattern), "text " + fuzz::show(text),
                   "matcher " + fuzz::show(matched));
    }

    if (!text.contains(u'*') && !text.contains(u'?')) {
        for (const int each : {0, 1, 2, 3})
            FUZZ_CHECK(plat::Wildcard(text, each).matches(text), "options " + std::to_string(each), fuzz::show(text));
    }
    return 0;
}
