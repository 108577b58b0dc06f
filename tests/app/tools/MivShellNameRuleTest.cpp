#include "app/tools/MivShellNameRule.h"

#include "support/BashNameOracle.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Bash itself decides: each name goes to bash in every place where it reads
// a word as a variable's name, an element, an assignment or arithmetic
// (BashNameOracle), and every name from which bash runs the marker command
// there is one the check refuses. Names the check lets through run nothing
// anywhere, brackets, quotes and "$" outside a substitution notwithstanding.
TEST(ShellNameRule, EveryNameBashRunsCodeFromIsRefused)
{
    struct Case
    {
        const char* value;
        bool refused;
    };
    const Case cases[] = {
        {"v=($(mark))", true},
        {"v=(a `mark` b)", true},
        {"a[$(mark)]", true},
        {"a[`mark`]", true},
        {"backup_$(mark).tar.gz", true},
        {"x y[$(mark)]", true},
        {"a['x]'$(mark)]", true},
        {"v=(case x in x) $(mark);; esac).tar.gz", true},
        {"v=(<(mark))", true},
        {"a[PATH=0]", true},
        {"a[i++]", true},
        {"a[x<<=1]", true},
        {"notes[v=2].txt", true},
        {"a=b.txt", true},
        {"Song [Live at Rock's].ogg", false},
        {"[Draft] Plan.odt", false},
        {"photo[1].jpg", false},
        {"photo 1.jpg", false},
        {"a[x==1]", false},
        {"a[x<=1]", false},
        {"a[x!=1]", false},
        {"a[x>=1]", false},
        {"a[- -1]", false},
        {"it's \"q\" (x)", false},
        {"", false},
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
        const bool refused = MivShellNameRule::mayRunOrAssign(values.at(qsizetype(index)));
        EXPECT_EQ(refused, c.refused);
        if (!places[index].isEmpty())
            EXPECT_TRUE(refused) << places[index].join(u'\n').toStdString();
    }
}

} // namespace
