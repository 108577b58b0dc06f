#include "app/tools/MivShellNameRule.h"

#include "support/BashNameOracle.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool refused(const QString& value) { return MivShellNameRule::evaluation(value) != MivShellNameRule::Evaluation::None; }

// Bash itself decides: each name carries the marker command, and bash gets
// it in every place where it reads a word as a name, an element, an
// assignment or arithmetic (BashNameOracle). A name from which bash runs
// the marker somewhere is refused; one from which it runs nothing anywhere
// is not, brackets, quotes, "=" and "$" in it notwithstanding.
TEST(ShellNameRule, RefusesExactlyTheNamesBashRunsCodeFrom)
{
    struct Case
    {
        const char* value;
        MivShellNameRule::Evaluation expected;
    };
    using E = MivShellNameRule::Evaluation;
    const Case cases[] = {
        // Compound assignments: declare -a, local -a, typeset -a, readonly -a,
        // export -a, declare -A, and plain declare of an array.
        {"v=($(mark))", E::CompoundAssignment},
        {"v=(a `mark` b)", E::CompoundAssignment},
        {"v+=($(mark))", E::CompoundAssignment},
        {"v[1]=($(mark))", E::CompoundAssignment},
        {"v=([k]=$(mark))", E::CompoundAssignment},
        {"PIPESTATUS=($(mark))", E::CompoundAssignment},
        // After a name the tool's text put before it, or as a word of its own.
        {"=($(mark))", E::CompoundAssignment},
        {"x v=($(mark)) y", E::CompoundAssignment},
        // Subscripts: expanded, then evaluated.
        {"a[$(mark)]", E::Subscript},
        {"a[`mark`]", E::Subscript},
        {"a[b[$(mark)]]", E::Subscript},
        {"1+a[$(mark)]", E::Subscript},
        {"a=b[$(mark)]", E::Subscript},
        {"x y[$(mark)]", E::Subscript},
        {"notes[$(mark)].txt", E::Subscript},
        {"[$(mark)] draft", E::Subscript},
        // A quote moves the subscript's end past the "]" inside it.
        {"a['x]'$(mark)]", E::Subscript},
        // Read, never run: brackets after a blank or at a word's start, names
        // and assignments of numbers in a subscript, "$" outside brackets.
        {"Song [Live at Rock's].ogg", E::None},
        {"Intro [feat. O'Neil].mp3", E::None},
        {"Notes [v=3].md", E::None},
        {"[Draft] Plan.odt", E::None},
        {"notes[v=2].txt", E::None},
        {"mix[a--b].txt", E::None},
        {"photo[1].jpg", E::None},
        {"a [$(mark)]", E::None},
        {"Rock's [$(mark)] Live", E::None},
        {"price $5.txt", E::None},
        {"$(mark).txt", E::None},
        {"`mark` [x].txt", E::None},
        {"a[x]$(mark)]", E::None},
        {"cost $5 [final].txt", E::None},
        {"v=(a b)", E::None},
        {"$(mark)=(1)", E::None},
        {"x 1v=($(mark))", E::None},
        {"it's \"q\" $x a=b --c++", E::None},
        {"", E::None},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList values;
    for (const Case& c : cases)
        values << QString::fromUtf8(c.value);
    const std::vector<QStringList> places = mivtest::BashNameOracle(folder.path()).placesThatRun(values);
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.value);
        EXPECT_EQ(MivShellNameRule::evaluation(values.at(qsizetype(index))), c.expected);
        EXPECT_EQ(!places[index].isEmpty(), c.expected != E::None) << places[index].join(u'\n').toStdString();
    }
}

// Where bash's reading of a subscript turns on its quotes and escapes, the
// rule does not follow bash into them: a "$" or "`" after one refuses the
// name, whether or not this bash happens to run it.
TEST(ShellNameRule, DoesNotBetOnQuotesInASubscript)
{
    for (const char* value : {"a[\\$(mark)]", "a[b[\\$(mark)]]", "a['x']$(mark)", "a[\"$(mark)\"]"})
        EXPECT_TRUE(refused(QString::fromUtf8(value))) << value;
    // Without a substitution the quotes are only read.
    for (const char* value : {"a['x']", "notes[Rock's].txt", "a[\\]]"})
        EXPECT_FALSE(refused(QString::fromUtf8(value))) << value;
}

} // namespace
