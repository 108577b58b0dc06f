#pragma once

// OpenSSH's sftp on a test server, the figure the SFTP benchmarks measure
// themselves against.

#include <QByteArray>
#include <QString>

namespace bench {

// One `sftp -b batch` run as root@127.0.0.1 with the key; the host key is
// taken on first sight into knownHosts. True when sftp ended with success.
bool runSftp(quint16 port, const QString& key, const QString& knownHosts, const QString& batch);

// The seconds `sftp -b` takes for the commands, written to batchFile, less
// its own set-up (an empty batch's run, after one untimed run so both find
// the host key stored); negative when a run failed.
double sftpBatchSeconds(quint16 port, const QString& key, const QString& knownHosts, const QString& batchFile,
                        const QByteArray& commands);

} // namespace bench
