#pragma once

#include "platform/Process.h"
#include "support/TestPaths.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mivtest {

struct FsopRun
{
    int status = -1;
    QByteArray output;
};

// A program run to its end, its output and errors together; input goes to
// its stdin.
inline FsopRun runToEnd(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    plat::Process process(program, arguments);
    process.setOutputMode(plat::Process::OutputMode::Combined);
    if (!input.isNull())
        process.setInputData(input);
    FsopRun run;
    if (!process.start())
        return run;
    run.output = process.readAllOutput();
    process.waitForExit();
    run.status = process.exitStatus();
    return run;
}

// The driver with NAME=VALUE settings added to its environment; input goes
// to its stdin.
inline FsopRun fsopWith(const QStringList& environment, const QStringList& arguments,
                        const QByteArray& input = QByteArray())
{
    return runToEnd(QStringLiteral("/usr/bin/env"), environment + QStringList{mivtest::fsopExecutable()} + arguments,
                    input);
}

// The driver with a data folder of its own, and a configuration folder
// (where the settings file is) inside it.
inline FsopRun fsop(const QString& dataHome, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    return fsopWith({QStringLiteral("XDG_DATA_HOME=") + dataHome,
                     QStringLiteral("XDG_CONFIG_HOME=") + dataHome + QStringLiteral("/config")},
                    arguments, input);
}

} // namespace mivtest
