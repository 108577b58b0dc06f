#pragma once

#include <QFile>
#include <QString>

#include <sys/types.h>

// A regular file opened read-only by its byte name: QFile's own open and
// QImageReader's file name take the path through the locale codec, which
// loses names that are not UTF-8. An entry that is no regular file (a named
// pipe, a device) is never opened: reading one could wait or never end.
class MivNativeFile
{
public:
    explicit MivNativeFile(const QString& path);

    // Null when the file could not be opened.
    QFile* file() { return m_file.isOpen() ? &m_file : nullptr; }
    // The type bits (S_IFMT) of an entry refused for being no regular file;
    // 0 otherwise.
    mode_t refusedType() const { return m_refusedType; }

private:
    QFile m_file;
    mode_t m_refusedType = 0;
};
