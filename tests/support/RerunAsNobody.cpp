#include "support/RerunAsNobody.h"

#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/RemoveTree.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace mivtest {

namespace {

QByteArray selfExecutable()
{
    std::error_code error;
    return QByteArray::fromStdString(std::filesystem::read_symlink("/proc/self/exe", error).string());
}

RerunResult rerun(const QString& testName, QStringList environment, const QStringList& wrapper,
                  const QByteArray& executable = selfExecutable())
{
    QStringList arguments = std::move(environment);
    arguments << wrapper << plat::Path::fromNative(executable) << QStringLiteral("--gtest_filter=") + testName;
    plat::Process process(QStringLiteral("/usr/bin/env"), arguments);
    process.setOutputMode(plat::Process::OutputMode::Combined);
    RerunResult result;
    if (!process.start())
        return result;
    result.output = process.readAllOutput();
    process.waitForExit();
    result.exitStatus = process.exitStatus();
    return result;
}

// What a process of another user needs of this one, where it can read it.
// The clone may lie in a folder that user cannot enter (root's home is
// 0700, so is a mktemp folder): the test binary, the programs the tests
// start and the sanitizers' suppression files are linked or copied into a
// folder of /tmp open to all, and the rerun is told where they are (the
// sanitizer options rewritten to name the copies). Removed when the rerun
// has ended.
class ReadableByOthers
{
public:
    explicit ReadableByOthers(const QStringList& programs)
    {
        QByteArray pattern = "/tmp/mivo-as-nobody.XXXXXX";
        if (!::mkdtemp(pattern.data()) || ::chmod(pattern.constData(), 0755) != 0)
            return;
        m_folder = pattern;
        m_executable = placed(selfExecutable(), "test-binary", 0755);
        for (const QString& program : programs) {
            if (placed(plat::Path::toNative(program), plat::Path::toNative(QFileInfo(program).fileName()), 0755)
                    .isEmpty()) {
                m_executable.clear();
                return;
            }
        }
        if (!programs.isEmpty())
            m_environment << QStringLiteral("MIVO_TEST_PROGRAMS=") + plat::Path::fromNative(m_folder);
        for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(variable))
                m_environment << QString::fromLatin1(variable) + u'=' + withSuppressionsPlaced(variable);
        }
    }
    ~ReadableByOthers()
    {
        if (!m_folder.isEmpty())
            plat::removeTree(m_folder);
    }
    ReadableByOthers(const ReadableByOthers&) = delete;
    ReadableByOthers& operator=(const ReadableByOthers&) = delete;

    // Empty when nothing could be placed.
    const QByteArray& executable() const { return m_executable; }
    // NAME=VALUE settings for the rerun.
    const QStringList& environment() const { return m_environment; }

private:
    // A hard link where the folder's file system allows it (no bytes
    // copied), a copy elsewhere.
    QByteArray placed(const QByteArray& source, const QByteArray& name, int mode)
    {
        const std::filesystem::path from(source.toStdString());
        const std::filesystem::path to((m_folder + '/' + name).toStdString());
        std::error_code error;
        std::filesystem::create_hard_link(from, to, error);
        if (error) {
            error.clear();
            if (!std::filesystem::copy_file(from, to, error) || error)
                return QByteArray();
            std::filesystem::permissions(to, std::filesystem::perms(mode), error);
        }
        return QByteArray::fromStdString(to.string());
    }
    // The variable's sanitizer options with each suppression file replaced
    // by its placed copy.
    QString withSuppressionsPlaced(const char* variable)
    {
        QByteArrayList options = qgetenv(variable).split(':');
        for (QByteArray& option : options) {
            static constexpr QByteArrayView kKey = "suppressions=";
            if (!option.startsWith(kKey))
                continue;
            const QByteArray copy = placed(option.mid(kKey.size()), QByteArray(variable) + ".supp", 0644);
            if (!copy.isEmpty())
                option = kKey.toByteArray() + copy;
        }
        return plat::Path::fromNative(options.join(':'));
    }

    QByteArray m_folder;
    QByteArray m_executable;
    QStringList m_environment;
};

} // namespace

RerunResult rerunAsNobody(const QString& testName, const QStringList& programs)
{
    const ReadableByOthers shared(programs);
    if (shared.executable().isEmpty()) {
        RerunResult result;
        result.output = "The test binary could not be put where user nobody can run it";
        return result;
    }
    return rerun(testName, QStringList{QStringLiteral("TMPDIR=/tmp")} + shared.environment(),
                 {QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups")},
                 shared.executable());
}

RerunResult rerunAlone(const QString& testName, const QStringList& environment)
{
    return rerun(testName, QStringList{QStringLiteral("MIVO_TEST_RERUN=1")} + environment, {});
}

RerunResult rerunWrapped(const QString& testName, const QStringList& environment, const QStringList& wrapper)
{
    return rerun(testName, QStringList{QStringLiteral("MIVO_TEST_RERUN=1")} + environment, wrapper);
}

bool isRerun()
{
    return qEnvironmentVariableIsSet("MIVO_TEST_RERUN");
}

QString currentTestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? QString::fromLatin1(info->test_suite_name()) + u'.' + QString::fromLatin1(info->name()) : QString();
}

} // namespace mivtest
