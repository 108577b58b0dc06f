#include "support/RerunAsNobody.h"

#include "platform/Path.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <QFile>

namespace mivtest {

namespace {

RerunResult rerun(const QString& testName, QStringList environment, const QStringList& wrapper)
{
    const QString self = plat::Path::fromNative(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toUtf8());
    QStringList arguments = std::move(environment);
    arguments << wrapper << self << QStringLiteral("--gtest_filter=") + testName;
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

} // namespace

RerunResult rerunAsNobody(const QString& testName)
{
    return rerun(testName, {QStringLiteral("TMPDIR=/tmp")},
                 {QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups")});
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
