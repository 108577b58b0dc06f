#pragma once

#include <QString>
#include <QUrl>

// Where the cloud service answers: the API origin (JSON requests), the
// content origin (uploads and downloads) and the web origin (authorisation
// pages, the site the menu actions open). One place holds them for the whole
// process, so that tests and the command-line driver point every request at
// a stand-in server with one call.
struct MivDropboxEndpoints
{
    QUrl api;
    QUrl content;
    QUrl web;

    // The service's own origins.
    static MivDropboxEndpoints service();
    // All three on one origin: https anywhere, plain http only on
    // 127.0.0.1 (nothing else may see a token in the clear). An origin has
    // no path, query or user; false with the reason otherwise.
    static bool fromBase(const QUrl& base, MivDropboxEndpoints* endpoints, QString* why);

    // The process's endpoints: the service's unless overridden.
    static MivDropboxEndpoints current();
    static bool overrideBase(const QUrl& base, QString* why);
    static void resetToService();

    // origin + "/2/" + route, e.g. "files/list_folder".
    QUrl apiRoute(const QString& route) const;
    QUrl contentRoute(const QString& route) const;
    QUrl webPath(const QString& path) const;

    bool operator==(const MivDropboxEndpoints&) const = default;
};
