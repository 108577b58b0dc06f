/*
 * Runs path string functions over tables of input and expected text, touching no file. Each table
 * goes through checkTable, which takes the function under test as a callable, so a lambda can
 * adapt one before it is compared. The tables hold mainly edge cases: runs of slashes, the root,
 * empty strings, leading dots and tildes. What a table cannot show, such as null against empty or
 * an argument left unchanged, is checked by single expectations beside it.
 */
#include "platform/PathString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

namespace PS = plat::PathString;

struct Row
{
    const char* input;
    const char* expected;
};

// Names the failing row through SCOPED_TRACE, since the expectation sits here and not in the
// caller. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
void checkTable(const char* what, const std::function<QString(const QString&)>& op, std::initializer_list<Row> rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(what) + "(\"" + row.input + "\")");
        EXPECT_EQ(op(QString::fromUtf8(row.input)), QString::fromUtf8(row.expected));
    }
}

TEST(PathStringTest, LastComponentAndExtension)
{
    // The view answers as the copy does.
    const auto viewed = [](const QString& path) { return PS::lastPathComponentView(path).toString(); };
    // The unary plus turns the captureless lambda into a plain function pointer. Both list
    // elements then have one type, which the deduced initializer list requires.
    for (const auto& lastPart : {PS::lastPathComponent, +viewed}) {
        checkTable("lastPathComponent", lastPart,
                   {{"/tmp/scratch.tiff", "scratch.tiff"},
                    {"/tmp/lock/", "lock"},
                    {"scratch///", "scratch"},
                    {"scratch", "scratch"},
                    {"/a", "a"},
                    {"a", "a"},
                    {"//a//", "a"},
                    {"/", "/"},
                    {"///", "/"},
                    {"", ""}});
    }
    // A null path has a null last part; an empty one an empty (not null) one.
    EXPECT_TRUE(PS::lastPathComponent(QString()).isNull());
    // QString compares a null string equal to an empty one, so the row {"", ""} passes for either;
    // only isNull() tells them apart.
    EXPECT_FALSE(PS::lastPathComponent(QStringLiteral("")).isNull());
    // The extension starts at the last dot of the last component, unless that dot is the name's
    // first character. So ".profile" has none, while in "..tiff" the second dot counts and gives
    // "tiff". A dot in a parent folder, as in "/a.b/c", does not count.
    checkTable("pathExtension", PS::pathExtension,
               {{"archive.tar.gz", "gz"},
                {"/tmp/scratch.tiff", "tiff"},
                {".profile", ""},
                {"/home/u/.profile", ""},
                {".scratch.tiff", "tiff"},
                {"..tiff", "tiff"},
                {"file.", ""},
                {"/tmp/a.b/", "b"},
                {"/a.b/c", ""},
                {"/", ""},
                {"", ""}});
    // Only one extension goes: "a..b" loses ".b" and keeps "a.". A final dot with nothing after it
    // is no extension, so "file." stays whole. The slash after "scratch.bundle/" goes together
    // with the extension.
    checkTable("deletingPathExtension", PS::deletingPathExtension,
               {{"/tmp/scratch.tiff", "/tmp/scratch"},
                {"archive.tar.gz", "archive.tar"},
                {".profile", ".profile"},
                {"scratch.bundle/", "scratch"},
                {"a..b", "a."},
                {"file.", "file."},
                {"/a.b/c", "/a.b/c"},
                {"/", "/"},
                {"", ""}});
}

TEST(PathStringTest, ParentAndAppending)
{
    // The separators before the removed component go too, so "a//b" gives "a". The root survives
    // as "/", while a single relative name leaves an empty string.
    checkTable("deletingLastPathComponent", PS::deletingLastPathComponent,
               {{"/tmp/scratch.tiff", "/tmp"},
                {"/tmp/lock/", "/tmp"},
                {"/tmp", "/"},
                {"/", "/"},
                {"a//b", "a"},
                {"scratch.tiff", ""},
                {"", ""}});
    struct Join
    {
        const char* path;
        const char* component;
        const char* expected;
    };
    // The component is joined as text: a leading "/" does not make it replace the path, and ".."
    // is kept rather than resolved.
    const Join joins[] = {
        {"/tmp", "scratch.tiff", "/tmp/scratch.tiff"}, {"/tmp/", "/a/", "/tmp/a"}, {"/", "a", "/a"},
        {"", "a", "a"},           {"/tmp", "", "/tmp"},  {"a//b", "c//d", "a/b/c/d"},
        {"/a", "..", "/a/.."},
    };
    // Runs of "/" anywhere, at either end and across the join, and paths
    // made of slashes only.
    const Join runs[] = {
        {"", "", ""},
        {"/", "", "/"},
        {"//", "", "/"},
        {"/", "/", "/"},
        {"a/", "", "a"},
        {"", "//a//b//", "/a/b"},
        {"/tmp//", "//x", "/tmp/x"},
        {"/tmp", "a///b//", "/tmp/a/b"},
        {"a", "b/", "a/b"},
        {"/x", "a b/ c", "/x/a b/ c"},
    };
    const auto check = [](const Join& j) {
        SCOPED_TRACE(std::string(j.path) + " + " + j.component);
        EXPECT_EQ(PS::appendingPathComponent(QString::fromUtf8(j.path), QString::fromUtf8(j.component)),
                  QString::fromUtf8(j.expected));
    };
    for (const Join& j : joins)
        check(j);
    for (const Join& j : runs)
        check(j);
    // Unlike lastPathComponent, joining two null strings gives an empty string that is not null.
    EXPECT_FALSE(PS::appendingPathComponent(QString(), QString()).isNull());
    // A join that collapses a run in a path it was given whole (the other
    // side empty) leaves the caller's copy of that path as it was.
    const QString given = QString::fromUtf8("/a//b/");
    // QString shares its buffer between copies. An edit made in place without detaching would show
    // up in these two variables, which is why they are compared again after the joins.
    const QString component = QString::fromUtf8("c//");
    EXPECT_EQ(PS::appendingPathComponent(given, QString()), QStringLiteral("/a/b"));
    EXPECT_EQ(PS::appendingPathComponent(QString(), component), QStringLiteral("c"));
    EXPECT_EQ(given, QStringLiteral("/a//b/"));
    EXPECT_EQ(component, QStringLiteral("c//"));
}

TEST(PathStringTest, StandardizingAndComponents)
{
    const QString home = PS::homeDirectory();
    ASSERT_FALSE(home.isEmpty());
    // The real home folder is replaced by the word HOME, so that the table holds on any account.
    checkTable("standardizingPath", [&](const QString& p) { return PS::standardizingPath(p).replace(home, "HOME"); },
               {{"/a/../b", "/b"},
                {"a/../b", "a/../b"},
                {"../x", "../x"},
                {"/a/./b//c/", "/a/b/c"},
                {"/..", "/"},
                {"/a/b/../../..", "/"},
                {"./", "."},
                {"/", "/"},
                {"", ""},
                {"~", "HOME"},
                {"~/Desktop/../Desktop", "HOME/Desktop"},
                {"/x/~", "/x/~"}});

    // Dropping "./" must not leave a leading "~" that a second pass would
    // expand: standardising a standardised path changes nothing.
    checkTable("standardizingPath", [&](const QString& p) { return PS::standardizingPath(p); },
               {{"./~root", "./~root"},
                {".//~root/x/.", "./~root/x"},
                {"././~", "./~"},
                {"./~no-such-user-here", "./~no-such-user-here"},
                {"~no-such-user-here/./x", "~no-such-user-here/x"},
                {"a/./~root", "a/~root"},
                {"./a/~root", "a/~root"}});
    // Each input puts a "~" at or near the front once dots are removed. For "a/../~root" a plain
    // "~root" would be expanded by the second pass, and the two results would differ.
    for (const char* input : {"./~root", "./~", ".//~/x", "~/./x", "/./~root", "./.././~root", "a/../~root", "./~root/..", "~root/../.."}) {
        SCOPED_TRACE(input);
        const QString once = PS::standardizingPath(QString::fromUtf8(input));
        EXPECT_EQ(PS::standardizingPath(once), once);
    }

    // The root counts as a component of its own, "/", which lets pathWithComponents rebuild an
    // absolute path without doubling the slash. A trailing slash adds no empty component.
    EXPECT_EQ(PS::pathComponents(QStringLiteral("/tmp/a/")), QStringList({"/", "tmp", "a"}));
    EXPECT_EQ(PS::pathComponents(QStringLiteral("a//b")), QStringList({"a", "b"}));
    EXPECT_TRUE(PS::pathComponents(QString()).isEmpty());
    EXPECT_EQ(PS::pathWithComponents({"/", "tmp", "a"}), QStringLiteral("/tmp/a"));
    EXPECT_EQ(PS::pathWithComponents({"..", "x"}), QStringLiteral("../x"));
    EXPECT_EQ(PS::pathWithComponents({"/"}), QStringLiteral("/"));
}

TEST(PathStringTest, TildeExpansion)
{
    const QString home = PS::homeDirectory();
    EXPECT_EQ(home, QString::fromLocal8Bit(std::getenv("HOME")));
    EXPECT_EQ(PS::expandingTildeInPath(QStringLiteral("~")), home);
    // The slash after a lone tilde is dropped, and a tilde that is not the first character is
    // ordinary text.
    EXPECT_EQ(PS::expandingTildeInPath(QStringLiteral("~/")), home);
    EXPECT_EQ(PS::expandingTildeInPath(QStringLiteral("~/a/b")), home + QStringLiteral("/a/b"));
    EXPECT_EQ(PS::expandingTildeInPath(QStringLiteral("a/~")), QStringLiteral("a/~"));
    // Another user's home comes from the password database.
    EXPECT_EQ(PS::expandingTildeInPath(QStringLiteral("~root/x")), PS::homeDirectoryForUser("root") + "/x");
    // Keeps the comparison above meaningful: with an empty home both sides could agree on "/x".
    EXPECT_FALSE(PS::homeDirectoryForUser(QStringLiteral("root")).isEmpty());
    // An unknown user is no error: the path comes back unchanged, tilde included.
    EXPECT_EQ(PS::expandingTildeInPath(QStringLiteral("~no-such-user-here/x")), QStringLiteral("~no-such-user-here/x"));
}

} // namespace
