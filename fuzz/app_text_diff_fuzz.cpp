// The compare window's differences and aligned texts, over two texts of any
// content. Whatever they hold: the script spells both texts, in line mode
// and by characters, before and after the semantic clean-up; no two runs of
// one kind stand side by side; and in the aligned texts each equal run that
// holds a line feed starts on the same line on both sides, and each side is
// its text again once its filler lines are taken out.
//
// Input: the two texts (UTF-8) separated by the byte 0x1E.

#include "FuzzSupport.h"

#include "app/editor/MivCompareAlignment.h"
#include "app/editor/MivTextDiff.h"

namespace {

void checkScript(const MivTextDiff::Diffs& diffs, const QString& a, const QString& b)
{
    FUZZ_CHECK(MivTextDiff::text1(diffs) == a, show(a), show(MivTextDiff::text1(diffs)));
    FUZZ_CHECK(MivTextDiff::text2(diffs) == b, show(b), show(MivTextDiff::text2(diffs)));
    for (qsizetype i = 0; i < diffs.size(); ++i) {
        FUZZ_CHECK(!diffs[i].text.isEmpty(), "an empty run", std::to_string(i));
        if (i > 0)
            FUZZ_CHECK(diffs[i].operation != diffs[i - 1].operation, "two runs of one kind", std::to_string(i));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\x1e');
    const QString a = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
    const QString b = cut < 0 ? QString() : QString::fromUtf8(bytes.mid(cut + 1));
    MivTextDiff differ;
    for (bool lineMode : {true, false}) {
        MivTextDiff::Diffs diffs = differ.diff(a, b, lineMode);
        checkScript(diffs, a, b);
        MivTextDiff::cleanupSemantic(diffs);
        checkScript(diffs, a, b);
        if (!lineMode)
            continue;
        const auto [left, right] = MivCompareAlignment::build(diffs);
        for (const auto& [side, text] : {std::pair{left, a}, std::pair{right, b}}) {
            QString without = side.text;
            for (qsizetype i = side.spans.size() - 1; i >= 0; --i) {
                if (side.spans[i].style == MivCompareAlignment::Style::Filler)
                    without.remove(side.spans[i].start, side.spans[i].length);
            }
            FUZZ_CHECK(without == text, show(text), show(without));
        }
        // Each equal run with a line feed, appended last, leaves both sides
        // with as many lines.
        if (diffs.size() <= 200) {
            for (qsizetype k = 0; k < diffs.size(); ++k) {
                if (diffs[k].operation != MivTextDiff::Operation::Equal || !diffs[k].text.contains(QLatin1Char('\n')))
                    continue;
                const auto [l, r] = MivCompareAlignment::build(diffs.mid(0, k + 1));
                FUZZ_CHECK(l.lines == r.lines, "an equal run starts on different lines", std::to_string(k));
            }
        }
    }
    return 0;
}
