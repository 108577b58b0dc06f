#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

typedef struct _LIBSSH2_KNOWNHOSTS LIBSSH2_KNOWNHOSTS;

// The user's known-hosts file in the OpenSSH format, the one the system's
// own SSH tools use. It is read line by line, so a line libssh2 cannot parse
// (a newer key type, a marker it does not know) costs that line only and
// every later host is still recognised; trusting a key appends one line and
// never rewrites the file, so the user's comments and entries stay as they
// are.
class MivKnownHostsFile
{
public:
    MivKnownHostsFile() = delete;

    // ~/.ssh and ~/.ssh/known_hosts; null when the home folder is unknown.
    static QString folderPath();
    static QString filePath();

    // Adds every line of content that libssh2 understands to hosts and
    // answers how many lines were taken; the numbers (from 1) of the lines
    // it refused go to *skippedLines. Blank and comment lines are neither.
    // The keys of "@revoked" lines (libssh2 knows no markers) go to
    // *revokedKeys as raw key blobs: such a key is never to be accepted,
    // whichever host shows it; without the list those lines go to libssh2
    // like any other.
    static int readInto(LIBSSH2_KNOWNHOSTS* hosts, const QByteArray& content, QList<int>* skippedLines = nullptr,
                        QList<QByteArray>* revokedKeys = nullptr);

    // Appends one line (a newline is added) to the file, creating the folder
    // (0700) and the file (0600) when missing; a file whose last line lacks
    // its newline gets one first. false with the reason in *why.
    static bool appendLine(const QString& file, const QByteArray& line, QString* why);
};
