#include "support/TestPaths.h"
#include "support/WebDavTestServer.h"

#include "platform/Path.h"
#include "platform/RemoveTree.h"
#include "support/TestEnvironment.h"
#include "support/TestServerTools.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

namespace mivtest {

namespace {

// One budget for the whole start: the port file and both ports share it.
constexpr auto kStartTimeout = std::chrono::seconds(20);

QString fakeScript() { return testSourcePath(QStringLiteral("support/servers/webdav_fake.py")); }

// A file that cannot be opened reads as an empty string, the same as an empty file.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The workers of Apache and nginx run as www-data: what they change must be
// theirs.
bool giveToServer(const QString& path)
{
    // Null when the account does not exist, which counts as a failure. Changing the owner takes
    // root, which makeOwnFolder insists on.
    const passwd* account = ::getpwnam("www-data");
    return account && ::chown(plat::Path::toNative(path).constData(), account->pw_uid, account->pw_gid) == 0;
}

// Only the named folder changes hands; parents that mkpath creates on the way do not. With the
// root T/apache and the name dav, T/apache/dav goes to www-data and T/apache stays with root.
bool makeServerFolders(const QString& root, const QStringList& names)
{
    for (const QString& name : names) {
        const QString path = root + QLatin1Char('/') + name;
        if (!QDir().mkpath(path) || !giveToServer(path))
            return false;
    }
    return true;
}

} // namespace

bool WebDavTestServer::makeOwnFolder(QString* why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("the WebDAV servers need root (their workers switch to www-data)");
        return false;
    }
    // Not under the test's private folder (0700): www-data must reach it.
    QByteArray pattern("/tmp/mivo-webdav-XXXXXX");
    // mkdtemp fills in the X's in place and creates the folder as 0700; the chmod then lets other
    // accounts enter and read it.
    if (!::mkdtemp(pattern.data()) || ::chmod(pattern.constData(), 0755) != 0) {
        *why = QStringLiteral("no folder for the server");
        return false;
    }
    m_folder = QString::fromLocal8Bit(pattern);
    // Covers a test binary that dies before the destructor runs; the destructor withdraws it.
    m_folderCleanUp = TestEnvironment::cleanUpIfKilled({QStringLiteral("/bin/rm"), QStringLiteral("-rf"), m_folder});
    return true;
}

bool WebDavTestServer::run(const QString& program, const QStringList& arguments, QString* why)
{
    auto process = std::make_unique<ServerProcess>(program, arguments);
    process->process().setOutputMode(plat::Process::OutputMode::Discard);
    if (!process->start()) {
        *why = program + QStringLiteral(" did not start");
        return false;
    }
    // Stored before the wait because waitForPorts asks m_process whether the server still runs.
    // When the wait fails, the start function drops the whole object and its destructor clears up.
    m_process = std::move(process);
    return waitForPorts(why);
}

bool WebDavTestServer::waitForPorts(QString* why)
{
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    if (!m_portFile.isEmpty()) {
        // The existence of the file is the signal, and it is read just once, so the number must be
        // in it by the time the name appears.
        while (!QFile::exists(m_portFile)) {
            // A server that has exited ends the wait at once instead of at the deadline.
            if (!m_process->isRunning() || std::chrono::steady_clock::now() > deadline) {
                *why = QStringLiteral("the fake server reported no port");
                return false;
            }
            QThread::msleep(10);
        }
        // Text that is not a number gives 0, which skips the probing and makes the final return
        // false.
        m_port = quint16(readText(m_portFile).trimmed().toUInt());
    }
    // A port of 0 is passed over. Of the start functions only startApache sets m_tlsPort, so there
    // both listeners must answer.
    for (const quint16 port : {m_port, m_tlsPort}) {
        while (port != 0 && !loopbackAccepts(port)) {
            if (!m_process->isRunning() || std::chrono::steady_clock::now() > deadline) {
                *why =
                    QStringLiteral("the server did not listen on port %1: %2").arg(port).arg(readText(m_logs.value(0)));
                return false;
            }
            QThread::msleep(10);
        }
    }
    return m_port != 0;
}

// Serves three DAV folders, on the plain and the TLS port alike: dav with Basic login, digest with
// Digest login, and ro with Basic login and writing methods denied. Returning nullptr destroys the
// half-built server, and with it the folder.
std::unique_ptr<WebDavTestServer> WebDavTestServer::startApache(const Options& options, QString* why)
{
    std::unique_ptr<WebDavTestServer> server(new WebDavTestServer);
    if (!server->makeOwnFolder(why))
        return nullptr;
    const QString t = server->m_folder;
    server->m_documentRoot = t + QStringLiteral("/apache");
    server->m_accessLog = t + QStringLiteral("/access.log");
    // The error log comes first because waitForPorts quotes entry 0 when a port does not answer.
    server->m_logs = {t + QStringLiteral("/error.log"), server->m_accessLog};
    server->m_caFile = t + QStringLiteral("/ca.pem");
    // The configuration puts the pid file, mutexes and TLS session cache here, so the folder must
    // exist before Apache starts.
    QDir().mkpath(t + QStringLiteral("/run"));
    // The lock folder goes to www-data too, as the workers keep the DAV lock database in it.
    if (!makeServerFolders(server->m_documentRoot,
                           {QStringLiteral("dav"), QStringLiteral("digest"), QStringLiteral("ro")})
        || !makeServerFolders(t, {QStringLiteral("lock")})) {
        *why = QStringLiteral("the DAV folders could not be made for www-data");
        return nullptr;
    }
    // Leaves ca.pem, server.pem and server.key under the names that m_caFile and the TLS virtual
    // host use.
    if (!makeTestCertificates(t, why))
        return nullptr;
    // The password goes through stdin, never the command line.
    const QString htpasswd = t + QStringLiteral("/htpasswd");
    // -i reads the password from stdin and -c creates the file.
    if (!runTool(QStringLiteral("/usr/bin/htpasswd"), {QStringLiteral("-ic"), htpasswd, options.user}, why,
                 (options.password + QLatin1Char('\n')).toUtf8()))
        return nullptr;
    // Goes into both the hash and the AuthName of the digest folder; if the two differed, no
    // Digest login would match.
    const QString realm = QStringLiteral("digest-realm");
    // A digest file holds the hex MD5 of user:realm:password. For user u and password p that is
    // the hash of u:digest-realm:p, and the line becomes u:digest-realm: followed by 32 hex
    // digits.
    const QByteArray digest =
        QCryptographicHash::hash(
            (options.user + QLatin1Char(':') + realm + QLatin1Char(':') + options.password).toUtf8(),
            QCryptographicHash::Md5)
            .toHex();
    const QString htdigest = t + QStringLiteral("/htdigest");
    writeTestFile(htdigest, (options.user + QLatin1Char(':') + realm + QLatin1Char(':')).toUtf8() + digest + '\n');

    // Picked before the configuration is written, since its Listen lines name the ports.
    server->m_port = freeLoopbackPort();
    server->m_tlsPort = freeLoopbackPort();
    const QString modules = QStringLiteral("/usr/lib/apache2/modules");
    // Each arg call fills the lowest marker left: %1 the folder, %2 the plain port, %3 the TLS
    // port. The numbering starts anew in the block appended further down, where %2 is the TLS port
    // and %3 the realm. LogFormat puts the status before the request line, the order requestCount
    // expects.
    QString config = QStringLiteral(R"(ServerName 127.0.0.1
ServerRoot %1
DefaultRuntimeDir %1/run
PidFile %1/run/httpd.pid
Mutex file:%1/run default
Listen 127.0.0.1:%2
Listen 127.0.0.1:%3
User www-data
Group www-data
ErrorLog %1/error.log
LogLevel warn
LogFormat "%>s %r" dav
CustomLog %1/access.log dav
)")
                         .arg(t)
                         .arg(server->m_port)
                         .arg(server->m_tlsPort);
    // The two-argument arg call fills both markers in one pass: dav_fs gives LoadModule
    // dav_fs_module /usr/lib/apache2/modules/mod_dav_fs.so.
    for (const char* module : {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic",
                               "auth_digest", "mime", "dir", "dav", "dav_fs", "ssl", "socache_shmcb"})
        config += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(QString::fromLatin1(module), modules);
    // Apache takes no comment after a directive on the same line.
    config += QStringLiteral(R"(TypesConfig /etc/mime.types
DavLockDB %1/lock/davlock
DocumentRoot %1/apache
SSLSessionCache shmcb:%1/run/ssl_scache(512000)
<VirtualHost 127.0.0.1:%2>
    SSLEngine on
    SSLCertificateFile %1/server.pem
    SSLCertificateKeyFile %1/server.key
</VirtualHost>
<Directory %1/apache/dav>
    Dav On
    AuthType Basic
    AuthName "dav"
    AuthUserFile %1/htpasswd
    Require valid-user
</Directory>
<Directory %1/apache/digest>
    Dav On
    AuthType Digest
    AuthName "%3"
    AuthDigestProvider file
    AuthUserFile %1/htdigest
    Require valid-user
</Directory>
<Directory %1/apache/ro>
    Dav On
    AuthType Basic
    AuthName "ro"
    AuthUserFile %1/htpasswd
    <Limit GET PROPFIND OPTIONS>
        Require valid-user
    </Limit>
    <LimitExcept GET PROPFIND OPTIONS>
        Require all denied
    </LimitExcept>
</Directory>
)")
                  .arg(t)
                  .arg(server->m_tlsPort)
                  .arg(realm);
    const QString configFile = t + QStringLiteral("/httpd.conf");
    writeTestFile(configFile, config.toUtf8());
    // -DFOREGROUND keeps Apache from detaching, so the process that m_process holds is the server
    // itself.
    if (!server->run(QStringLiteral("/usr/sbin/apache2"),
                     {QStringLiteral("-f"), configFile, QStringLiteral("-DFOREGROUND")}, why))
        return nullptr;
    return server;
}

// Serves one folder, dav, with Basic login over plain HTTP. Reading the configuration needs the
// dav_ext module, which supplies PROPFIND; nginx's own DAV module covers the writing methods.
std::unique_ptr<WebDavTestServer> WebDavTestServer::startNginx(const Options& options, QString* why)
{
    std::unique_ptr<WebDavTestServer> server(new WebDavTestServer);
    if (!server->makeOwnFolder(why))
        return nullptr;
    const QString t = server->m_folder;
    server->m_documentRoot = t + QStringLiteral("/nginx");
    server->m_accessLog = t + QStringLiteral("/access.log");
    server->m_logs = {t + QStringLiteral("/error.log"), server->m_accessLog};
    // tmp takes the request bodies and other temporary files that the workers write, as the
    // configuration says.
    if (!makeServerFolders(server->m_documentRoot, {QStringLiteral("dav")})
        || !makeServerFolders(t, {QStringLiteral("tmp")})) {
        *why = QStringLiteral("the DAV folders could not be made for www-data");
        return nullptr;
    }
    // nginx reads the password file in its workers.
    QString hash;
    {
        // Run directly because runTool hands back output only on a failure, and here the output is
        // the hash. The password goes through stdin, as for Apache.
        plat::Process openssl(QStringLiteral("/usr/bin/openssl"),
                              {QStringLiteral("passwd"), QStringLiteral("-apr1"), QStringLiteral("-stdin")});
        openssl.setInputData((options.password + QLatin1Char('\n')).toUtf8());
        openssl.setOutputMode(plat::Process::OutputMode::Combined);
        if (!openssl.start()) {
            *why = QStringLiteral("openssl did not start");
            return nullptr;
        }
        // Trimmed because openssl ends its output with a newline, and the hash has to share a line
        // with the user name.
        hash = QString::fromLatin1(openssl.readAllOutput()).trimmed();
        openssl.waitForExit();
    }
    const QString htpasswd = t + QStringLiteral("/htpasswd");
    writeTestFile(htpasswd, (options.user + QLatin1Char(':') + hash + QLatin1Char('\n')).toUtf8());
    ::chmod(plat::Path::toNative(htpasswd).constData(), 0644);
    server->m_port = freeLoopbackPort();
    // daemon off keeps nginx as the process that was started. The log format matches Apache's,
    // status first, so requestCount reads both. A request for /dav/a maps to nginx/dav/a in the
    // folder, where makeFile puts dav/a.
    const QString config = QStringLiteral(R"(user www-data;
worker_processes 1;
daemon off;
pid %1/nginx.pid;
error_log %1/error.log warn;
load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;
events { worker_connections 64; }
http {
    log_format dav '$status $request';
    access_log %1/access.log dav;
    client_body_temp_path %1/tmp/body;
    proxy_temp_path %1/tmp/proxy;
    fastcgi_temp_path %1/tmp/fastcgi;
    uwsgi_temp_path %1/tmp/uwsgi;
    scgi_temp_path %1/tmp/scgi;
    server {
        listen 127.0.0.1:%2;
        root %1/nginx;
        location /dav/ {
            auth_basic "dav";
            auth_basic_user_file %1/htpasswd;
            dav_methods PUT DELETE MKCOL COPY MOVE;
            dav_ext_methods PROPFIND OPTIONS;
            create_full_put_path on;
            dav_access user:rw group:rw all:r;
            client_max_body_size 0;
        }
    }
}
)")
                               .arg(t)
                               .arg(server->m_port);
    const QString configFile = t + QStringLiteral("/nginx.conf");
    writeTestFile(configFile, config.toUtf8());
    // -e names the log for errors that come before the configuration is read; -p makes the folder
    // the base of relative paths.
    if (!server->run(QStringLiteral("/usr/sbin/nginx"),
                     {QStringLiteral("-e"), t + QStringLiteral("/error.log"), QStringLiteral("-c"), configFile,
                      QStringLiteral("-p"), t + QLatin1Char('/')},
                     why))
        return nullptr;
    return server;
}

// Needs neither root nor www-data, so the folder keeps mkdtemp's 0700. The script reports its port
// through m_portFile. m_documentRoot and m_accessLog are not set here: makeFolder, makeFile and
// requestCount belong to the real servers, setRoute and requestLog to this one.
std::unique_ptr<WebDavTestServer> WebDavTestServer::startFake(QString* why)
{
    std::unique_ptr<WebDavTestServer> server(new WebDavTestServer);
    QByteArray pattern("/tmp/mivo-webdav-fake-XXXXXX");
    if (!::mkdtemp(pattern.data())) {
        *why = QStringLiteral("no folder for the server");
        return nullptr;
    }
    server->m_folder = QString::fromLocal8Bit(pattern);
    const QString t = server->m_folder;
    server->m_routesFile = t + QStringLiteral("/routes.json");
    server->m_portFile = t + QStringLiteral("/server.port");
    server->m_logs = {t + QStringLiteral("/requests.log")};
    // Written before the script starts, so it finds valid JSON even if no route is ever set.
    writeTestFile(server->m_routesFile, "{}\n");
    if (!server->run(QStringLiteral("/usr/bin/python3"),
                     {fakeScript(), QStringLiteral("--routes"), server->m_routesFile, QStringLiteral("--log"),
                      server->m_logs.first(), QStringLiteral("--port-file"), server->m_portFile},
                     why))
        return nullptr;
    return server;
}

WebDavTestServer::~WebDavTestServer()
{
    // Comes first because the logs lie in the folder that is removed below.
    if (::testing::Test::HasFailure())
        printLogs();
    // Ended before the folder goes, so that the server does not write into a tree being deleted.
    m_process.reset();
    if (!m_folder.isEmpty())
        plat::removeTree(plat::Path::toNative(m_folder));
    // Withdrawn last: a binary killed during the removal still has its clean-up registered.
    TestEnvironment::withdrawCleanUp(m_folderCleanUp);
}

void WebDavTestServer::printLogs() const
{
    for (const QString& log : m_logs)
        std::cerr << "--- " << log.toStdString() << " ---\n" << readText(log).toStdString() << "\n";
}

QUrl WebDavTestServer::url(const QString& path, const QString& user, const QString& password, bool tls) const
{
    QUrl result;
    result.setScheme(tls ? QStringLiteral("https") : QStringLiteral("http"));
    result.setUserName(user);
    result.setPassword(password);
    result.setHost(QStringLiteral("127.0.0.1"));
    result.setPort(tls ? m_tlsPort : m_port);
    // TolerantMode keeps escapes that are already in the path: %20 stays %20 and does not turn
    // into %2520.
    result.setPath(path, QUrl::TolerantMode);
    return result;
}

bool WebDavTestServer::makeFolder(const QString& relativePath) const
{
    const QString path = m_documentRoot + QLatin1Char('/') + relativePath;
    // Of a nested path only the last folder goes to www-data; where the server must also write in
    // a parent, make the parent with a call of its own first.
    return QDir().mkpath(path) && giveToServer(path);
}

bool WebDavTestServer::makeFile(const QString& relativePath, const QByteArray& bytes) const
{
    const QString path = m_documentRoot + QLatin1Char('/') + relativePath;
    // The parent folder must exist already, as opening a file for writing creates none.
    return writeTestFile(path, bytes) && giveToServer(path);
}

QStringList WebDavTestServer::accessLog() const
{
    return readText(m_accessLog).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Compares what follows the status: 207 PROPFIND /dav/ HTTP/1.1 counts for PROPFIND and /dav/. The
// space added after the path makes the match exact, so /dav/a does not count /dav/ab. The path
// must be written as the client sent it, escapes included.
int WebDavTestServer::requestCount(const QString& method, const QString& path) const
{
    const QString request = method + QLatin1Char(' ') + path + QLatin1Char(' ');
    int count = 0;
    for (const QString& line : accessLog()) {
        if (line.mid(line.indexOf(QLatin1Char(' ')) + 1).startsWith(request))
            ++count;
    }
    return count;
}

void WebDavTestServer::setRoute(const QString& path, const QJsonObject& route) const
{
    // Earlier routes are read back and kept; a second route for the same path replaces the first.
    QJsonObject routes = QJsonDocument::fromJson(readText(m_routesFile).toUtf8()).object();
    routes.insert(path, route);
    // Written whole and renamed: the server reads the file on every request.
    const QString temporary = m_routesFile + QStringLiteral(".tmp");
    // The temporary file lies beside the routes file because a rename is atomic only within one
    // file system.
    writeTestFile(temporary, QJsonDocument(routes).toJson());
    ::rename(plat::Path::toNative(temporary).constData(), plat::Path::toNative(m_routesFile).constData());
}

// Entry 0 is the request log for the fake server, but the error log for Apache and nginx.
QString WebDavTestServer::requestLog() const { return readText(m_logs.value(0)); }

} // namespace mivtest
