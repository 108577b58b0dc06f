#pragma once

#include "support/ServerProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace mivtest {

// The in-memory stand-in for the cloud storage service
// (servers/dropbox_fake.py) on 127.0.0.1, started once for a test suite.
// The service itself cannot be reached from here; the fake speaks its
// protocol on one origin and lets a test set faults, limits and files and
// count requests per route. Stopped when destroyed, or by the test
// environment's guard when the run is killed; its folder lies in the
// run's own, which goes with the run.
class DropboxFakeServer
{
public:
    static std::unique_ptr<DropboxFakeServer> start(QString* why);
    ~DropboxFakeServer();
    DropboxFakeServer(const DropboxFakeServer&) = delete;
    DropboxFakeServer& operator=(const DropboxFakeServer&) = delete;

    quint16 port() const { return m_port; }
    // http://127.0.0.1:port
    QUrl base() const;

    // Empties the tree, forgets tokens, faults and counts.
    void reset() const;
    // "upload_limit" (bytes), "authorize" ("allow", "deny", "foreign_state"),
    // "page_size" (entries of a listing page).
    void configure(const QJsonObject& settings) const;
    // Listings answer in pages of this many entries, each naming the next
    // by its cursor (files/list_folder/continue).
    void setPageSize(int entries) const;
    // The next `times` requests of the route (e.g. "/2/files/list_folder")
    // answer the fault: expired, invalid, 429, 400, 500, malformed,
    // no_result_header, cut, wrong_types.
    void addFault(const QString& route, const QString& kind, int times = 1, int retryAfter = 1) const;
    // Every access token handed out so far expires; the refresh tokens
    // stop working too when asked.
    void expireTokens(bool refreshTokensToo = false) const;
    // A file with the content, its folders made.
    void putFile(const QString& path, const QByteArray& content) const;
    // count empty files "entry-NNNNNN.dat" in the folder (a display path).
    void putManyFiles(const QString& folder, int count) const;
    // Entries listed as they are after the folder's own ("" for the top
    // folder, else its lower-case path): crafted replies.
    void addRawEntries(const QString& folder, const QJsonArray& entries) const;
    // Requests of the route since the last reset.
    int requestCount(const QString& route) const;
    // The JSON arguments of the route's last request.
    QJsonObject lastArguments(const QString& route) const;
    // Whether the fake still honours a refresh token given out earlier.
    int refreshTokenCount() const;

private:
    DropboxFakeServer() = default;
    QByteArray control(const QByteArray& method, const QString& path, const QByteArray& body = QByteArray(),
                       const QByteArray& argumentHeader = QByteArray()) const;
    QJsonObject state() const;

    QString m_folder;
    quint16 m_port = 0;
    std::unique_ptr<ServerProcess> m_process;
};

} // namespace mivtest
