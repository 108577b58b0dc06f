#include "platform/Path.h"
#include "platform/Process.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct ProbeRun
{
    int status = -1;
    QByteArray output;
};

// The probe with its settings in a folder of the test's own.
class MivoProbeRename : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override
    {
        for (const QString& name : entries())
            ::unlink(plat::Path::toNative(path(name)).constData());
    }

    QString path(const QString& name) const { return m_dir.path() + QStringLiteral("/files/") + name; }

    void make(const QStringList& names)
    {
        QDir().mkpath(m_dir.path() + QStringLiteral("/files"));
        for (const QString& name : names) {
            const int fd = ::open(plat::Path::toNative(path(name)).constData(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }

    QStringList entries() const
    {
        QStringList names;
        if (DIR* dir = ::opendir(plat::Path::toNative(m_dir.path() + QStringLiteral("/files")).constData())) {
            while (const dirent* entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..")
                    names.append(plat::Path::fromNative(name));
            }
            ::closedir(dir);
        }
        names.sort();
        return names;
    }

    ProbeRun probe(const QStringList& arguments)
    {
        plat::Process process(QStringLiteral("/usr/bin/env"),
                              QStringList{QStringLiteral("XDG_DATA_HOME=") + m_dir.path() + QStringLiteral("/data"),
                                          QStringLiteral("XDG_CONFIG_HOME=") + m_dir.path() + QStringLiteral("/config"),
                                          mivtest::probeExecutable(), QStringLiteral("rename")}
                                  + arguments);
        process.setOutputMode(plat::Process::OutputMode::Combined);
        ProbeRun run;
        if (!process.start())
            return run;
        run.output = process.readAllOutput();
        process.waitForExit();
        run.status = process.exitStatus();
        return run;
    }

    QTemporaryDir m_dir;
};

TEST_F(MivoProbeRename, PreviewsInArgumentOrderAndRenamesWithApply)
{
    const QString byte = plat::Path::fromNative(QByteArray("caf\xE9.txt"));
    make({QStringLiteral("b.txt"), QStringLiteral("a.txt"), byte});
    const QStringList files = {path(QStringLiteral("b.txt")), path(QStringLiteral("a.txt")), path(byte)};

    const ProbeRun defaults = probe(files);
    EXPECT_EQ(defaults.status, 0);
    EXPECT_EQ(defaults.output, QByteArray("b.txt\tb.txt\t0\na.txt\ta.txt\t0\ncaf\xE9.txt\tcaf\xE9.txt\t0\n"));

    const QStringList numbered =
        QStringList{QStringLiteral("--name"), QStringLiteral("[C]-[N]"), QStringLiteral("--width"),
                    QStringLiteral("2"),      QStringLiteral("--case"),  QStringLiteral("2")}
        + files;
    const ProbeRun preview = probe(numbered);
    EXPECT_EQ(preview.status, 0);
    EXPECT_EQ(preview.output, QByteArray("b.txt\t01-B.txt\t1\na.txt\t02-A.txt\t1\ncaf\xE9.txt\t03-CAF\xE9.txt\t1\n"))
        << "the byte that is no UTF-8 kept";
    EXPECT_EQ(entries().size(), 3) << "a preview renames nothing";

    const ProbeRun applied = probe(QStringList{QStringLiteral("--apply")} + numbered);
    EXPECT_EQ(applied.status, 0) << applied.output.constData();
    EXPECT_EQ(entries(), QStringList({QStringLiteral("01-B.txt"), QStringLiteral("02-A.txt"),
                                      plat::Path::fromNative(QByteArray("03-CAF\xE9.txt"))}));
    EXPECT_EQ(applied.output,
              QByteArray("01-B.txt\t01-01-B.txt\t1\n02-A.txt\t02-02-A.txt\t1\n03-CAF\xE9.txt\t03-03-CAF\xE9.txt\t1\n"))
        << "the rows made anew after the run";
}

TEST_F(MivoProbeRename, RefusedRowsAndBadPatternsRenameNothing)
{
    make({QStringLiteral("a1.txt"), QStringLiteral("a2.txt"), QStringLiteral("x.txt")});
    const QStringList files = {path(QStringLiteral("a1.txt")), path(QStringLiteral("a2.txt"))};
    struct Case
    {
        const char* what;
        QStringList options;
        QByteArray output;
    };
    const Case cases[] = {
        {"two rows to one name", {"--name", "[N1]"}, "a1.txt\ta.txt\t1\na2.txt\ta.txt\t1\n"},
        {"a name another file holds", {"--name", "x"}, "a1.txt\tx.txt\t1\na2.txt\tx.txt\t1\n"},
        {"a slash", {"--name", "[P]/[N]"}, QByteArray("a1.txt\tfiles/a1.txt\t1\na2.txt\tfiles/a2.txt\t1\n")},
        {"a bad expression", {"--find", "([", "--regex"}, "a1.txt\t\t1\na2.txt\t\t1\n"},
        {"a runaway expression",
         {"--find", "(a+)+$", "--replace", "x", "--regex", "--name", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa![N]"},
         "a1.txt\t\t1\na2.txt\t\t1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProbeRun run = probe(QStringList{QStringLiteral("--apply")} + c.options + files);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(entries(), QStringList({"a1.txt", "a2.txt", "x.txt"}));
    }
}

TEST_F(MivoProbeRename, UsageErrors)
{
    make({QStringLiteral("a.txt")});
    for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("--width")},
                                         QStringList{QStringLiteral("--width"), QStringLiteral("x"), path("a.txt")},
                                         QStringList{QStringLiteral("--bogus"), QStringLiteral("1"), path("a.txt")}})
        EXPECT_EQ(probe(arguments).status, 2) << arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(probe({path(QStringLiteral("missing"))}).status, 1);
}

} // namespace
