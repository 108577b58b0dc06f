#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The bytes a gzip file holds, inflated here rather than by the archive
// library: the library never checks a member's trailer, so a flipped byte
// in the compressed data came out as wrong bytes reported as sound. Every
// member's CRC-32 and length are checked as it ends; members follow one
// another as gzip writes them, and bytes after the last one that start no
// member end the stream (tar pads its archives so).
class MivGzipStream
{
public:
    // Whether the file starts as gzip does.
    static bool startsAsGzip(const QString& path);
    // Reads the whole file through: true when every member is sound, else
    // false with why (in words, naming the file).
    static bool check(const QString& path, QString* why);

    explicit MivGzipStream(QString path);
    ~MivGzipStream();
    MivGzipStream(const MivGzipStream&) = delete;
    MivGzipStream& operator=(const MivGzipStream&) = delete;

    // Opens the file: false with failure() when it cannot be read.
    bool open();
    // The next inflated bytes, valid until the next call: their count, 0 at
    // the end of the stream, -1 with failure() when it is damaged,
    // truncated or cannot be read.
    qint64 read(const char** data);
    // Reads what is left, checking it: true when the stream ends sound.
    bool readToEnd();
    bool ended() const { return m_ended; }
    QString failure() const { return m_failure; }

private:
    bool fill();
    qint64 fail(const QString& why);

    struct Inflater;
    const QString m_path;
    int m_fd = -1;
    std::unique_ptr<Inflater> m_inflater;
    QByteArray m_in;
    QByteArray m_out;
    bool m_inMember = false;
    int m_members = 0;
    bool m_fileEnded = false;
    bool m_ended = false;
    QString m_failure;
};
