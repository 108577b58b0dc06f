#pragma once

#include "support/ServerProcess.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace mivtest {

// A WebDAV server on 127.0.0.1, started once for a test suite, in a folder
// of its own under /tmp (its workers run as www-data, which must reach it):
//
// - Apache with mod_dav: "/dav/" with Basic, "/digest/" with Digest,
//   "/ro/" that answers 403 to every method but GET, PROPFIND and
//   OPTIONS; plain HTTP on port() and the same folders over HTTPS on
//   tlsPort(), with a certificate from an authority made for this run.
// - nginx with the DAV and dav-ext modules: "/dav/" with Basic (the second
//   dialect: fewer properties, no dot files listed).
// - A scripted fake (Python's http.server) for the replies no real server
//   sends; its routes are set while it runs.
//
// Apache and nginx need root (their workers switch to www-data); start()
// says why when they cannot run. Stopped by pid when destroyed; the logs
// are printed when a test failed.
class WebDavTestServer
{
public:
    struct Options
    {
        QString user = QStringLiteral("tester");
        QString password = QStringLiteral("secret");
    };

    static std::unique_ptr<WebDavTestServer> startApache(const Options& options, QString* why);
    static std::unique_ptr<WebDavTestServer> startNginx(const Options& options, QString* why);
    static std::unique_ptr<WebDavTestServer> startFake(QString* why);
    ~WebDavTestServer();
    WebDavTestServer(const WebDavTestServer&) = delete;
    WebDavTestServer& operator=(const WebDavTestServer&) = delete;

    quint16 port() const { return m_port; }
    // Apache only; 0 otherwise.
    quint16 tlsPort() const { return m_tlsPort; }
    QString caFile() const { return m_caFile; }
    // The folder the server shows as "/" (holding dav/, digest/, ro/).
    QString documentRoot() const { return m_documentRoot; }
    // http(s)://[user[:password]@]127.0.0.1:port + path (escaped as given).
    QUrl url(const QString& path, const QString& user = QString(), const QString& password = QString(),
             bool tls = false) const;

    // A folder or file below the document root that the server may change.
    bool makeFolder(const QString& relativePath) const;
    bool makeFile(const QString& relativePath, const QByteArray& bytes = QByteArray()) const;

    // Apache and nginx: the requests served, one line each: "STATUS METHOD
    // PATH" (the path as sent). Requests of one path and method.
    QStringList accessLog() const;
    int requestCount(const QString& method, const QString& path) const;

    // The fake: the reply for a path (see servers/webdav_fake.py), and what
    // it received.
    void setRoute(const QString& path, const QJsonObject& route) const;
    QString requestLog() const;

private:
    WebDavTestServer() = default;
    bool makeOwnFolder(QString* why);
    bool run(const QString& program, const QStringList& arguments, QString* why);
    bool waitForPorts(QString* why);
    void printLogs() const;

    QString m_folder;
    // The folder lies outside the run's own (the servers' workers must
    // reach it): the guard removes it when the run is killed.
    QString m_folderCleanUp;
    QString m_documentRoot;
    QString m_caFile;
    QString m_accessLog;
    QStringList m_logs;
    QString m_routesFile;
    QString m_portFile;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    std::unique_ptr<ServerProcess> m_process;
};

} // namespace mivtest
