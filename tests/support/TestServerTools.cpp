/*
 * Runs set-up programs, picks and probes loopback ports, and writes small files for the fixtures
 * of local servers. makeTestCertificates builds on the other helpers: it writes an extension file
 * with writeTestFile, then chains three openssl runs through runTool, the last of which reads what
 * the first two left in the folder. The port helpers share loopback(), so binding and probing use
 * the same address. No state is kept between calls; results pass through return values,
 * out-parameters and files.
 */
#include "support/TestServerTools.h"

#include "platform/Process.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mivtest {

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

bool runTool(const QString& program, const QStringList& arguments, QString* why, const QByteArray& input)
{
    plat::Process process(program, arguments);
    process.setOutputMode(plat::Process::OutputMode::Combined);
    // isNull rather than isEmpty: an empty but non-null array still counts as input and is passed
    // on.
    if (!input.isNull())
        process.setInputData(input);
    if (!process.start()) {
        *why = program + QStringLiteral(" did not start");
        return false;
    }
    // Drained before the wait, since a child blocked on a full pipe would never exit.
    const QByteArray output = process.readAllOutput();
    process.waitForExit();
    if (process.exitStatus() != 0) {
        *why = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(output);
        return false;
    }
    return true;
}

int bindLoopbackSocket(quint16* port)
{
    *port = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Port 0 lets the kernel choose; getsockname then overwrites address with the port it chose.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

quint16 freeLoopbackPort()
{
    quint16 port = 0;
    // The socket never listens or connects, so closing it leaves the port free for a server to
    // bind at once. It is not reserved either, so the caller should start its server soon. If the
    // bind fails, the port stays 0.
    const int fd = bindLoopbackSocket(&port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Makes a real connection and hangs up at once, so a listening server sees a connection without a
// request.
bool loopbackAccepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool writeTestFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // write answers the bytes it took, or -1, so a short write counts as a failure. The file
    // closes on return, before the caller can pass the path to another program.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool makeTestCertificates(const QString& folder, QString* why)
{
    const QString openssl = QStringLiteral("/usr/bin/openssl");
    // -nodes leaves the keys unencrypted, so nothing stops to ask for a passphrase.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Clients check an IP address against subjectAltName, and x509 -req takes the extensions from
    // this file.
    if (!writeTestFile(folder + QStringLiteral("/server.ext"),
                       "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"))
        return false;
    // The order matters: a self-signed CA, then the server's key and signing request, then the
    // CA's signature on that request. && stops at the first failure, so *why tells of that run.
    return runTool(openssl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                       + QStringList{QStringLiteral("-keyout"), folder + QStringLiteral("/ca.key"),
                                     QStringLiteral("-out"), folder + QStringLiteral("/ca.pem"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=Test CA"), QStringLiteral("-days"),
                                     QStringLiteral("2")},
                   why)
           && runTool(openssl,
                      QStringList{QStringLiteral("req")} + ec
                          + QStringList{QStringLiteral("-keyout"), folder + QStringLiteral("/server.key"),
                                        QStringLiteral("-out"), folder + QStringLiteral("/server.csr"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                      why)
           && runTool(openssl,
                      QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                                  folder + QStringLiteral("/server.csr"), QStringLiteral("-CA"),
                                  folder + QStringLiteral("/ca.pem"), QStringLiteral("-CAkey"),
                                  folder + QStringLiteral("/ca.key"), QStringLiteral("-CAcreateserial"),
                                  QStringLiteral("-out"), folder + QStringLiteral("/server.pem"),
                                  QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                                  folder + QStringLiteral("/server.ext")},
                      why);
}

} // namespace mivtest
