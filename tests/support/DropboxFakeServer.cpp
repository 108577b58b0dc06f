/*
 * Runs a Python script as a local HTTP server and steers it through its /_fake/ routes. start()
 * gives the script a file to write its port to, waits for that file and checks that the port
 * accepts connections before handing the object out. The setters and getters then send one request
 * each through control(), with JSON as the usual format, and keep no copy of the server's state
 * here.
 */
#include "support/DropboxFakeServer.h"

#include "platform/HttpClient.h"
#include "platform/Path.h"
#include "platform/RemoveTree.h"
#include "support/TestPaths.h"
#include "support/TestServerTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <cstdlib>

#include <chrono>

namespace mivtest {

namespace {

// Covers the time from the start of python3 until the port file appears.
constexpr auto kStartTimeout = std::chrono::seconds(20);

QString fakeScript() { return testSourcePath(QStringLiteral("support/servers/dropbox_fake.py")); }

} // namespace

// Returns null with the reason in why, which must not be null. The object exists from the first
// line, so each early return runs the destructor, which cleans up whatever has been set up by
// then.
std::unique_ptr<DropboxFakeServer> DropboxFakeServer::start(QString* why)
{
    std::unique_ptr<DropboxFakeServer> server(new DropboxFakeServer);
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/mivo-dropbox-fake-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        *why = QStringLiteral("no folder for the server");
        return nullptr;
    }
    server->m_folder = QString::fromLocal8Bit(pattern);
    const QString portFile = server->m_folder + QStringLiteral("/server.port");
    auto process = std::make_unique<ServerProcess>(QStringLiteral("/usr/bin/python3"),
                                                   QStringList{fakeScript(), QStringLiteral("--port-file"), portFile});
    process->process().setOutputMode(plat::Process::OutputMode::Discard);
    if (!process->start()) {
        *why = QStringLiteral("python3 did not start");
        return nullptr;
    }
    server->m_process = std::move(process);
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // Looks every 10 ms and gives up early when the process has ended, so a script that fails at
    // once doesn't cost the whole timeout. The steady clock keeps the deadline unaffected by
    // changes to the system time.
    while (!QFile::exists(portFile)) {
        if (!server->m_process->isRunning() || std::chrono::steady_clock::now() > deadline) {
            *why = QStringLiteral("the fake Dropbox server reported no port");
            return nullptr;
        }
        QThread::msleep(10);
    }
    QFile file(portFile);
    if (file.open(QIODevice::ReadOnly))
        server->m_port = quint16(file.readAll().trimmed().toUInt());
    // The port is still 0 when the file couldn't be opened or held no number.
    if (server->m_port == 0 || !loopbackAccepts(server->m_port)) {
        *why = QStringLiteral("the fake Dropbox server does not listen");
        return nullptr;
    }
    return server;
}

DropboxFakeServer::~DropboxFakeServer()
{
    // The server goes first, so it is no longer using the folder when that is removed. The folder
    // name is empty if mkdtemp failed, and then there is nothing to remove.
    m_process.reset();
    if (!m_folder.isEmpty())
        plat::removeTree(plat::Path::toNative(m_folder));
}

QUrl DropboxFakeServer::base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

// A failed request is reported as a test failure but doesn't stop the test: the caller still gets
// the response body. The body argument is sent with POST only.
QByteArray DropboxFakeServer::control(const QByteArray& method, const QString& path, const QByteArray& body,
                                      const QByteArray& argumentHeader) const
{
    QUrl url = base();
    url.setPath(path);
    plat::HttpRequest request(method, url);
    if (method == "POST")
        request.setBody(body);
    if (!argumentHeader.isEmpty())
        request.setHeader("Dropbox-API-Arg", argumentHeader);
    plat::HttpClient client;
    plat::HttpResponse response;
    plat::Error error;
    if (!client.perform(request, &response, &error))
        ADD_FAILURE() << "fake control " << path.toStdString() << ": " << error.description().toStdString();
    return response.body;
}

void DropboxFakeServer::reset() const { control("POST", QStringLiteral("/_fake/reset")); }

void DropboxFakeServer::configure(const QJsonObject& settings) const
{
    control("POST", QStringLiteral("/_fake/config"), QJsonDocument(settings).toJson(QJsonDocument::Compact));
}

void DropboxFakeServer::setPageSize(int entries) const
{
    configure(QJsonObject{{QStringLiteral("page_size"), entries}});
}

// retry_after is sent with every kind of fault, whether or not the kind has a use for it.
void DropboxFakeServer::addFault(const QString& route, const QString& kind, int times, int retryAfter) const
{
    const QJsonObject fault{{QStringLiteral("route"), route},
                            {QStringLiteral("kind"), kind},
                            {QStringLiteral("times"), times},
                            {QStringLiteral("retry_after"), retryAfter}};
    control("POST", QStringLiteral("/_fake/fault"), QJsonDocument(fault).toJson(QJsonDocument::Compact));
}

void DropboxFakeServer::expireTokens(bool refreshTokensToo) const
{
    // An empty object leaves out forget_refresh, so only the access tokens are asked to expire.
    control("POST", QStringLiteral("/_fake/expire"), refreshTokensToo ? "{\"forget_refresh\": true}" : "{}");
}

void DropboxFakeServer::putManyFiles(const QString& folder, int count) const
{
    const QJsonObject body{{QStringLiteral("folder"), folder}, {QStringLiteral("count"), count}};
    control("POST", QStringLiteral("/_fake/many"), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void DropboxFakeServer::addRawEntries(const QString& folder, const QJsonArray& entries) const
{
    const QJsonObject body{{QStringLiteral("folder"), folder}, {QStringLiteral("entries"), entries}};
    control("POST", QStringLiteral("/_fake/raw_entries"), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void DropboxFakeServer::putFile(const QString& path, const QByteArray& content) const
{
    const QJsonObject argument{{QStringLiteral("path"), path}};
    // The request body is the file's content itself, so the path travels in the argument header.
    // Compact JSON has no line breaks, which a header value couldn't hold.
    control("POST", QStringLiteral("/_fake/file"), content, QJsonDocument(argument).toJson(QJsonDocument::Compact));
}

// Asks the server anew on each call, so two calls may give different answers. A reply that is no
// JSON object gives an empty one.
QJsonObject DropboxFakeServer::state() const
{
    return QJsonDocument::fromJson(control("GET", QStringLiteral("/_fake/state"))).object();
}

int DropboxFakeServer::requestCount(const QString& route) const
{
    // A route missing from the reply counts as 0.
    return QJsonDocument::fromJson(control("GET", QStringLiteral("/_fake/counts"))).object().value(route).toInt();
}

QJsonObject DropboxFakeServer::lastArguments(const QString& route) const
{
    // Each missing step yields an empty object, so a route with no recorded arguments looks the
    // same as one called with none.
    return state().value(QLatin1String("args")).toObject().value(route).toObject();
}

int DropboxFakeServer::refreshTokenCount() const
{
    return int(state().value(QLatin1String("refresh")).toArray().size());
}

} // namespace mivtest
