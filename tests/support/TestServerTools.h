#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mivtest {

// What the fixtures of real servers on 127.0.0.1 share.

// Runs a set-up tool (openssl, ssh-keygen, useradd, ...) to its end; on a
// failure *why names the program and holds its output.
bool runTool(const QString& program, const QStringList& arguments, QString* why, const QByteArray& input = QByteArray());

// A port nobody listens on right now (the kernel's pick), for servers that
// take their port from a configuration and cannot report one of their own.
quint16 freeLoopbackPort();

// YES when something accepts connections on 127.0.0.1 at the port.
bool loopbackAccepts(quint16 port);

} // namespace mivtest
