#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mivtest {

// What the fixtures of real servers on 127.0.0.1 share.

// Runs a set-up tool (openssl, ssh-keygen, useradd, ...) to its end; on a
// failure *why names the program and holds its output.
bool runTool(const QString& program, const QStringList& arguments, QString* why, const QByteArray& input = QByteArray());

// A TCP socket bound to 127.0.0.1 at a port the kernel picks, closed on
// exec; *port is that port. -1 (and *port 0) when it could not be made.
// The caller listens on it or not, and closes it.
int bindLoopbackSocket(quint16* port);

// A port nobody listens on right now (the kernel's pick), for servers that
// take their port from a configuration and cannot report one of their own.
quint16 freeLoopbackPort();

// true when something accepts connections on 127.0.0.1 at the port.
bool loopbackAccepts(quint16 port);

// A certificate authority made for this run (folder/ca.pem) and a server
// certificate for 127.0.0.1 signed by it (folder/server.pem, server.key),
// for TLS servers. EC keys: made in milliseconds.
bool makeTestCertificates(const QString& folder, QString* why);

// Writes the bytes to the file, replacing it.
bool writeTestFile(const QString& path, const QByteArray& bytes);

} // namespace mivtest
