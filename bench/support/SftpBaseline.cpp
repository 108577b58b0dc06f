/*
 * Times a batch of sftp commands by running the system's client three times: once to get the host
 * key stored, once with an empty batch for the set-up alone, and once with the commands. The
 * result is the third time less the second, and the first run that fails ends it with -1.
 */
#include "support/SftpBaseline.h"

#include "platform/Process.h"
#include "support/BenchHarness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

namespace bench {

bool runSftp(quint16 port, const QString& key, const QString& knownHosts, const QString& batch)
{
    plat::Process sftp(QStringLiteral("/usr/bin/sftp"),
                       {QStringLiteral("-b"), batch, QStringLiteral("-i"), key, QStringLiteral("-P"),
                        QString::number(port), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                        QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + knownHosts,
                        QStringLiteral("root@127.0.0.1")});
    sftp.setOutputMode(plat::Process::OutputMode::Discard);
    // The order matters: the exit status is read only once the process has started and ended.
    return sftp.start() && sftp.waitForExit() && sftp.exitStatus() == 0;
}

double sftpBatchSeconds(quint16 port, const QString& key, const QString& knownHosts, const QString& batchFile,
                        const QByteArray& commands)
{
    QFile batch(batchFile);
    if (!batch.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    // The file is closed before sftp starts, so no command is still in this process's buffer when
    // sftp reads it.
    batch.write(commands);
    batch.close();
    if (!runSftp(port, key, knownHosts, QStringLiteral("/dev/null")))
        return -1;
    QElapsedTimer timer;
    timer.start();
    if (!runSftp(port, key, knownHosts, QStringLiteral("/dev/null")))
        return -1;
    const double setUp = seconds(timer);
    timer.restart();
    if (!runSftp(port, key, knownHosts, batchFile))
        return -1;
    return seconds(timer) - setUp;
}

} // namespace bench
