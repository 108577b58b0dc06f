#pragma once

#include <QFile>
#include <QString>

// A file opened read-only by its byte name: QFile's own open and
// QImageReader's file name take the path through the locale codec, which
// loses names that are not UTF-8.
class MivNativeFile
{
public:
    explicit MivNativeFile(const QString& path);

    // Null when the file could not be opened.
    QFile* file() { return m_file.isOpen() ? &m_file : nullptr; }

private:
    QFile m_file;
};
