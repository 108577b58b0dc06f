#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

#include <functional>

// The desktop's "show this file in the file manager" service
// (org.freedesktop.FileManager1 at /org/freedesktop/FileManager1), served
// only when no other program holds the name. Other programs hand in URIs;
// only local file URLs are taken ("file:///p", "file://localhost/p"), each
// turned into a path with its bytes kept. A call in which no URI is taken
// is answered with org.freedesktop.DBus.Error.InvalidArgs. GUI thread.
class MivFileManagerService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    static constexpr const char* kService = "org.freedesktop.FileManager1";
    static constexpr const char* kPath = "/org/freedesktop/FileManager1";
    // URIs looked at per call; the rest of a longer list is dropped.
    static constexpr int kMaxUris = 64;

    // Told the paths of one call: folders to show (ShowFolders), or items
    // to show in their folder (ShowItems, ShowItemProperties).
    using Reveal = std::function<void(const QStringList& paths, bool asFolders)>;

    explicit MivFileManagerService(Reveal reveal, QObject* parent = nullptr);
    ~MivFileManagerService() override;

    // Takes the name on the connection when it is free and serves it; false
    // (logged) when another program has it or there is no bus.
    bool registerOn(const QDBusConnection& connection);
    void unregister();

    // The local path of a URI handed in; null for anything else: another
    // scheme or host, a relative or empty path, a query or fragment, a NUL
    // byte, or more than 16 KiB of text.
    static QString localPathForUri(const QString& uri);

public slots:
    void ShowFolders(const QStringList& uris, const QString& startupId);
    void ShowItems(const QStringList& uris, const QString& startupId);
    void ShowItemProperties(const QStringList& uris, const QString& startupId);

private:
    void handle(const char* method, const QStringList& uris, bool asFolders);

    Reveal m_reveal;
    QDBusConnection m_connection;
    bool m_registered = false;
};
