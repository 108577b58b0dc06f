/*
 * Checks how a command line becomes a request with at most two items to open, and how those items
 * travel as a message. fromArgv turns the raw bytes of argv into strings, parse resolves them
 * against a given folder and fills in request, items, ignored and text, and encode and decode
 * carry the items across. File names that are not UTF-8 run through these tests, as their bytes
 * must survive each step. The last two tests start the built program and judge its output and exit
 * status.
 */
#include "app/shell/MivLaunchArguments.h"

#include "app/shell/MivApplication.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Request = MivLaunchArguments::Request;
using Unknown = MivLaunchArguments::UnknownOptions;

// Relative arguments are resolved against this folder and not the one the tests run in, so the
// expected paths are the same wherever they are started.
const QString kHere = QStringLiteral("/work/here");

// "caf\xE9" as the kernel names it: Latin-1, not UTF-8.
QString latin1Name()
{
    // fromNative gives a string from which toNative gets the same bytes back; a plain UTF-8
    // conversion would put a replacement character in place of E9.
    return plat::Path::fromNative(QByteArray("caf\xE9"));
}

// The item expected for a local path. Its URL stays empty, which is what tells it from an item
// that is opened by URL.
MivLaunchArguments::Item path(const QString& at, const QString& text)
{
    return {at, QUrl(), text};
}

// The item expected for anything that is no local path. fromEncoded takes the escapes as they
// stand, so %E9 can be expected even though it is no UTF-8.
MivLaunchArguments::Item url(const char* encoded, const QString& text)
{
    return {QString(), QUrl::fromEncoded(QByteArray(encoded)), text};
}

TEST(MivLaunchArguments, ReadsLeftAndRight)
{
    const QString latin1 = latin1Name();
    struct Case
    {
        const char* what;
        QStringList arguments;
        QList<MivLaunchArguments::Item> items;
        // Cases that leave this out expect that no argument was left over.
        QStringList ignored = {};
    };
    // An item's text stays as typed while its path is cleaned: "../x" from /work/here has the path
    // /work/x and the text "../x". Position decides the side, so {"", "/b"} has to give an empty
    // left item; dropping it would move /b from right to left. Arguments after the second land in
    // ignored, in their order.
    const Case cases[] = {
        {"none", {}, {}},
        {"one relative", {"docs"}, {path("/work/here/docs", "docs")}},
        {"left and right", {"/etc/./hosts", "../x"}, {path("/etc/hosts", "/etc/./hosts"), path("/work/x", "../x")}},
        {"more than two", {"/a", "/b", "/c", "d"}, {path("/a", "/a"), path("/b", "/b")}, {"/c", "d"}},
        {"after --, dashes are names", {"--", "-dash.txt", "--help"},
         {path("/work/here/-dash.txt", "-dash.txt"), path("/work/here/--help", "--help")}},
        {"an empty argument keeps its place", {"", "/b"}, {path(QString(), ""), path("/b", "/b")}},
        {"file URLs are paths", {"file:///usr/share/", "file://localhost/tmp/a%20b"},
         {path("/usr/share", "file:///usr/share/"), path("/tmp/a b", "file://localhost/tmp/a%20b")}},
        {"a file URL keeps bytes that are no UTF-8", {"file:///tmp/caf%E9"},
         {path("/tmp/" + latin1, "file:///tmp/caf%E9")}},
        {"a relative name that is no UTF-8", {latin1}, {path("/work/here/" + latin1, latin1)}},
        {"other schemes stay URLs", {"sftp://host/home/", "smb://server/share"},
         {url("sftp://host/home/", "sftp://host/home/"), url("smb://server/share", "smb://server/share")}},
        {"a URL with blanks and Latin-1 bytes", {"sftp://host/" + latin1 + " x"},
         {url("sftp://host/caf%E9%20x", "sftp://host/" + latin1 + " x")}},
        {"a file URL of another host is no local path", {"file://elsewhere/x"},
         {url("file://elsewhere/x", "file://elsewhere/x")}},
        {"a colon in the first component reads as a scheme", {"notes:2024", "./notes:2024"},
         {url("notes:2024", "notes:2024"), path("/work/here/notes:2024", "./notes:2024")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MivLaunchArguments parsed = MivLaunchArguments::parse(c.arguments, kHere);
        EXPECT_EQ(parsed.request, Request::Open) << parsed.text.toStdString();
        // The loop below indexes both lists, so differing sizes have to end the test first.
        ASSERT_EQ(parsed.items.size(), c.items.size());
        for (qsizetype i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(parsed.items[i].path, c.items[i].path) << i;
            // The encoded forms are compared, so a difference in the escaped bytes shows.
            EXPECT_EQ(parsed.items[i].url.toEncoded(), c.items[i].url.toEncoded()) << i;
            EXPECT_EQ(parsed.items[i].text, c.items[i].text) << i;
        }
        EXPECT_EQ(parsed.ignored, c.ignored);
    }
    // The path of a Latin-1 name goes back to the kernel's bytes.
    EXPECT_EQ(plat::Path::toNative(MivLaunchArguments::parse({latin1}, kHere).items.first().path),
              QByteArray("/work/here/caf\xE9"));
}

TEST(MivLaunchArguments, OptionsHelpAndVersion)
{
    struct Case
    {
        const char* what;
        QStringList arguments;
        Unknown unknown;
        Request request;
        const char* textHolds;
    };
    // Refuse turns an option the program does not know into an Invalid request whose text names
    // it; Pass lets it by. Help is found in both modes and wins over a folder to open, as "/tmp"
    // with "-h" shows.
    const Case cases[] = {
        {"--help", {"--help"}, Unknown::Refuse, Request::Help, "Usage: mivo [options] [LEFT [RIGHT]]"},
        {"-h after a folder", {"/tmp", "-h"}, Unknown::Refuse, Request::Help, "LEFT"},
        {"no --help-all: Qt's options need a display", {"--help-all"}, Unknown::Refuse, Request::Invalid, "help-all"},
        {"--version", {"--version"}, Unknown::Refuse, Request::Version, "mivo "},
        {"-v", {"-v"}, Unknown::Refuse, Request::Version, "mivo "},
        {"an unknown option", {"--frobnicate", "/tmp"}, Unknown::Refuse, Request::Invalid, "frobnicate"},
        // Before Qt took its options out: they pass, and "-reverse" holds a
        // "v" but is no request for the version.
        {"Qt's options before Qt read them", {"-reverse", "-style", "fusion", "/tmp"}, Unknown::Pass, Request::Open, ""},
        {"help among Qt's options", {"-platform", "xcb", "--help"}, Unknown::Pass, Request::Help, "Usage: mivo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MivLaunchArguments parsed = MivLaunchArguments::parse(c.arguments, kHere, c.unknown);
        EXPECT_EQ(parsed.request, c.request);
        EXPECT_TRUE(parsed.text.contains(QString::fromUtf8(c.textHolds))) << parsed.text.toStdString();
    }
    EXPECT_EQ(MivLaunchArguments::parse({"--version"}, kHere).text,
              QStringLiteral("mivo %1\n").arg(MivApplication::versionString()));
    // Qt's command line parser writes this placeholder into its usage line when there is no
    // application object, and the program answers --help without one.
    EXPECT_FALSE(MivLaunchArguments::parse({"--help"}, kHere).text.contains(QStringLiteral("<executable_name>")));
}

TEST(MivLaunchArguments, ArgvKeepsBytesThatAreNoUtf8)
{
    // As in main, a null pointer ends the array and is not part of the count of 3. FF and FE occur
    // nowhere in valid UTF-8.
    const char* argv[] = {"mivo", "caf\xE9", "/tmp/\xFF\xFE", nullptr};
    const QStringList arguments = MivLaunchArguments::fromArgv(3, argv);
    // Three entries give two arguments: the program's own name is dropped.
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(plat::Path::toNative(arguments[0]), QByteArray("caf\xE9"));
    EXPECT_EQ(plat::Path::toNative(arguments[1]), QByteArray("/tmp/\xFF\xFE"));
    // A replacement character would mean that the original byte was lost, even if the name still
    // looked plausible.
    EXPECT_FALSE(arguments[0].contains(QChar(QChar::ReplacementCharacter)));
}

// The channel's message is ASCII: paths travel as file URLs whose escapes are
// the kernel's bytes, so a Latin-1 name arrives as it left.
TEST(MivLaunchArguments, MessagesRoundTripAndRefuseStrangers)
{
    MivLaunchArguments arguments;
    // The name mixes the lone byte E9 with an "ä" that is proper UTF-8, so one path covers both
    // kinds of escape.
    arguments.items = {path("/tmp/" + latin1Name() + " ä", QString()), url("smb://server/share", QString())};
    const QByteArray message = arguments.encode();
    EXPECT_TRUE(std::all_of(message.cbegin(), message.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << message.toStdString();
    // The byte E9 becomes %E9, the blank %20, and the "ä" its two UTF-8 bytes, %C3%A4.
    EXPECT_TRUE(message.contains("caf%E9%20%C3%A4")) << message.toStdString();

    const MivLaunchArguments back = MivLaunchArguments::decode(message);
    ASSERT_EQ(back.items.size(), 2);
    EXPECT_EQ(plat::Path::toNative(back.items[0].path), QByteArray("/tmp/caf\xE9 \xC3\xA4"));
    EXPECT_EQ(back.items[1].url, QUrl(QStringLiteral("smb://server/share")));

    struct Case
    {
        const char* message;
        QStringList items; // per item: its path, "<url>", or "" for one that opens nothing
    };
    const Case cases[] = {
        {"", {}},
        {"[]", {}},
        {"not json", {}},
        {R"({"paths":["/old/form"]})", {}},
        {R"({"items":["relative","file:///ok","no scheme",5]})", {"", "/ok"}},
        // File URLs that name no local path stay URLs: opening them tells so.
        {R"({"items":["file:relative","file://host/x","/plain/path"]})", {"<url>", "<url>"}},
        {R"({"items":["", "file:///b", "file:///c"]})", {"", "/b"}},
        {"{\"items\":[\"sftp://h\u00e9st/\"]}", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const MivLaunchArguments decoded = MivLaunchArguments::decode(QByteArray(c.message));
        QStringList items;
        // A refused entry has neither URL nor path, so it shows up as an empty string; QString
        // compares null and empty as equal.
        for (const MivLaunchArguments::Item& item : decoded.items)
            items << (item.url.isEmpty() ? item.path : QStringLiteral("<url>"));
        EXPECT_EQ(items, c.items);
    }
}

// The program answers --help and --version without a display: no DISPLAY,
// no WAYLAND_DISPLAY, and no QT_QPA_PLATFORM to fall back on.
TEST(MivLaunchArguments, HelpAndVersionNeedNoDisplay)
{
    struct Case
    {
        const char* option;
        const char* outputHolds;
    };
    for (const Case& c : {Case{"--help", "Usage: mivo [options] [LEFT [RIGHT]]"}, Case{"--version", "mivo "},
                          Case{"-h", "RIGHT"}}) {
        SCOPED_TRACE(c.option);
        // env -u takes the variables out of the child's environment only, so the other tests in
        // this process keep theirs.
        plat::Process program(QStringLiteral("/usr/bin/env"),
                              {QStringLiteral("-u"), QStringLiteral("DISPLAY"), QStringLiteral("-u"),
                               QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("-u"), QStringLiteral("QT_QPA_PLATFORM"),
                               mivtest::mivoExecutable(), QString::fromLatin1(c.option)});
        // Both streams are read as one, so the text is found whichever of them it goes to, and an
        // error message appears in the failure report.
        program.setOutputMode(plat::Process::OutputMode::Combined);
        ASSERT_TRUE(program.start());
        // The output is read before the wait: a child that fills the pipe blocks until someone
        // reads, and would never reach its exit.
        const QByteArray output = program.readAllOutput();
        ASSERT_TRUE(program.waitForExit());
        // The exit status says something about the answer only if the program ended by itself and
        // not by a signal.
        EXPECT_EQ(program.terminationReason(), plat::Process::TerminationReason::Exit);
        EXPECT_EQ(program.exitStatus(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(c.outputHolds)) << output.toStdString();
    }
}

// What Qt leaves of the command line is checked once the application object
// exists: an option neither Qt nor the program knows ends it with a message.
TEST(MivLaunchArguments, AnUnknownOptionIsRefused)
{
    // The offscreen platform lets the application object be made without a display. "-style
    // fusion" is an option that Qt itself understands and takes out of the list, while
    // --frobnicate is left for the program to judge.
    plat::Process program(QStringLiteral("/usr/bin/env"),
                          {QStringLiteral("QT_QPA_PLATFORM=offscreen"), mivtest::mivoExecutable(),
                           QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--frobnicate")});
    program.setOutputMode(plat::Process::OutputMode::Combined);
    ASSERT_TRUE(program.start());
    const QByteArray output = program.readAllOutput();
    ASSERT_TRUE(program.waitForExit());
    EXPECT_EQ(program.exitStatus(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("Unknown option 'frobnicate'")) << output.toStdString();
    // Finding "style" here would mean that Qt's own option had reached the program's check and
    // been reported with the unknown one.
    EXPECT_FALSE(output.contains("style")) << output.toStdString();
}

} // namespace
