#include "app/tools/MivShellPlaceClassifier.h"

#include <gtest/gtest.h>

namespace {

using Verdict = MivShellPlaceClassifier::Verdict;

// "@N" stands for placeholder N (1 is a names placeholder, 0 a paths one).
MivShellPlaceClassifier::Result classify(const char* source)
{
    const QString in = QString::fromUtf8(source);
    QString text;
    QList<qint8> marks;
    for (qsizetype at = 0; at < in.size(); ++at) {
        if (in.at(at) == u'@' && at + 1 < in.size() && in.at(at + 1).isDigit()) {
            text += QChar(MivShellPlaceClassifier::kPlaceholderCharacter);
            marks << qint8(in.at(at + 1).digitValue());
            ++at;
        } else {
            text += in.at(at);
            marks << -1;
        }
    }
    return MivShellPlaceClassifier::classify(text, marks, 0b101101);
}

enum class Expect { Plain, Checked, Refused };

Expect verdictOf(const MivShellPlaceClassifier::Result& result)
{
    if (result.firstRefused())
        return Expect::Refused;
    return result.anyChecked() ? Expect::Checked : Expect::Plain;
}

// The text decides, by default-deny: plain words, places where bash
// evaluates a value (checked), and places where it runs or sets whatever a
// value says (refused), also where a variable, a loop variable, a
// function's argument or what read sets carries a placeholder's value.
TEST(ShellPlaceClassifier, TellsWhereBashEvaluatesAPlaceholder)
{
    struct Case
    {
        const char* text;
        Expect expected;
    };
    const Case cases[] = {
        // Plain words.
        {"echo @1", Expect::Plain},
        {"cp -- \"@1\" '@2'/ > \"@2.log\" 2>&1", Expect::Plain},
        {"for f in @1; do echo \"${f%%.*}\" \"${f#*_}\" \"${f##*-}\" \"${f/a/b}\" \"${f:1:2}\"; done", Expect::Plain},
        {"v=\"@1\"; echo \"${v%.*}\"", Expect::Plain},
        {"case \"@1\" in *\\)*) echo p;; (x) :;; esac; echo done", Expect::Plain},
        {"cat <<< \"@1\"; cat <<E\n$(echo @1) ${x:-@1}\nE\necho after", Expect::Plain},
        {"cat <<'E'\n$((@1))\nE\n", Expect::Plain},
        {"f() { echo \"$1\"; }; f @1", Expect::Plain},
        {"x=$(basename \"@2\"); tar czf \"${x%%.*}.tgz\" @1", Expect::Plain},
        {"n=0; for f in @1; do n=$((n + 1)); ((n++)); let n+=1; done; echo $n", Expect::Plain},
        {"[ -f \"@1\" ] && [ \"@1\" = x ] && test ! -d \"@2\" && [[ @1 == *.txt || -e @1 ]]", Expect::Plain},
        {"while read -r l; do echo \"$l\"; done <<< \"@1\"", Expect::Plain},
        {"if [ -d \"@2\" ]; then (cd \"@2\" && ls @1) | sort; fi", Expect::Plain},
        {"files=(@1); echo \"${files[@]}\" \"${#files[@]}\"", Expect::Plain},
        {"\"@0\" --flag @1", Expect::Plain},
        {"ssh host ls @1; xargs -0 echo <<< \"@1\"", Expect::Plain},
        {"echo `echo @1` $(echo \"$(echo @1)\")", Expect::Plain},
        {"# test -v @1\necho ok", Expect::Plain},
        // Checked: the value is evaluated.
        {"declare -A seen; test -v \"seen[@1]\"", Expect::Checked},
        {"printf -v \"a[@1]\" x", Expect::Checked},
        {"read -r 'a[@1]' <<< x", Expect::Checked},
        {"unset \"a[@1]\"", Expect::Checked},
        {"a=([@1]=1)", Expect::Checked},
        {"a[@1]=1", Expect::Checked},
        {"echo \"${a[@1]}\"", Expect::Checked},
        {"declare -a b=([\"@1\"]=1)", Expect::Checked},
        {"[[ -v @1 ]]", Expect::Checked},
        {"[ @1 ]", Expect::Checked},
        {"test \"@1\" \"@1\"", Expect::Checked},
        {"for f in @1; do echo \"${!f}\"; done", Expect::Checked},
        {"v=@1; echo \"${v@P}\"", Expect::Checked},
        {"f() { local v=\"$1\"; }; f @1", Expect::Checked},
        {"for f in @1; do echo $((f)); done", Expect::Checked},
        {"x=$(echo @1); [[ x -eq 1 ]]", Expect::Checked},
        {"read -r l <<< \"@1\"; echo $((l))", Expect::Checked},
        {"declare -i n; n=\"@1\"", Expect::Checked},
        {"PS4=\"@1\"", Expect::Checked},
        {"shift @1", Expect::Checked},
        // Refused: a placeholder in arithmetic, a name chosen by a value, code.
        {"echo $((@1))", Expect::Refused},
        {"[[ @1 -eq 0 ]]", Expect::Refused},
        {"let \"x=@1\"", Expect::Refused},
        {"declare -i n=@1", Expect::Refused},
        {"echo ${x:@1}", Expect::Refused},
        {"for ((i=@1; i<0; i++)); do :; done", Expect::Refused},
        {"cat <<E\n$((@1))\nE\n", Expect::Refused},
        {"declare -a @1", Expect::Refused},
        {"for f in @1; do declare -a \"${f%%.*}\"; done", Expect::Refused},
        {"for f in @1; do printf -v \"$f\" 0; done", Expect::Refused},
        {"read @1 <<< 1", Expect::Refused},
        {"for f in @1; do unset -v \"$f\"; done", Expect::Refused},
        {"x=@1; declare -n r=\"$x\"", Expect::Refused},
        {"getopts a \"@1\"", Expect::Refused},
        {"eval \"echo @1\"", Expect::Refused},
        {"command eval @1", Expect::Refused},
        {"bash -c 'echo \"$1\"' x @1", Expect::Refused},
        {"exec sh -ec \"@1\"", Expect::Refused},
        {"bash <<< \"echo @1\"", Expect::Refused},
        {"echo @1 | sh -s", Expect::Refused},
        {"bash ./script.sh @1", Expect::Plain},
        {"source @0", Expect::Refused},
        {"trap \"echo @1\" EXIT", Expect::Refused},
        {"@1 x", Expect::Refused},
        {"for f in @1; do \"$f\"; done", Expect::Refused},
        {"printf \"@1\" x", Expect::Refused},
        {"read -r -a \"$(echo @1)\"", Expect::Refused},
        // Text the classifier cannot follow, with a placeholder in it.
        {"echo \"@1", Expect::Refused},
        {"echo $(echo @1", Expect::Refused},
        // No placeholder anywhere: nothing to tell.
        {"eval \"$x\"; echo $((y))", Expect::Plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MivShellPlaceClassifier::Result result = classify(c.text);
        EXPECT_EQ(verdictOf(result), c.expected);
    }
}

// Each place names what the text writes there and which placeholder, or a
// variable that carries one.
TEST(ShellPlaceClassifier, NamesThePlaceAndThePlaceholder)
{
    const MivShellPlaceClassifier::Result direct = classify("echo ok; declare -A seen; test -v \"seen[@4]\"");
    ASSERT_EQ(direct.places.size(), 1u);
    EXPECT_EQ(direct.places.front().what, QStringLiteral("test -v"));
    EXPECT_EQ(direct.places.front().placeholder, 4);
    EXPECT_EQ(direct.places.front().verdict, Verdict::Checked);

    const MivShellPlaceClassifier::Result carried = classify("for f in @1; do eval \"$f\"; done");
    ASSERT_EQ(carried.places.size(), 1u);
    EXPECT_EQ(carried.places.front().what, QStringLiteral("eval"));
    EXPECT_EQ(carried.places.front().placeholder, -1);
    EXPECT_EQ(carried.places.front().verdict, Verdict::Refused);
}

} // namespace
