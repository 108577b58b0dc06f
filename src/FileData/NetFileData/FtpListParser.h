#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <optional>

// One entry of an FTP LIST reply as the server wrote it: the texts stay
// bytes, to be decoded in the connection's encoding by the item that uses
// them.
struct FtpListEntry
{
    // Kinds as the listing code reads them: anything but a folder or a link
    // is a file (devices, pipes and sockets among them).
    static constexpr int kFolder = 4;
    static constexpr int kLink = 10;
    static constexpr int kFile = 8;

    QByteArray name;
    int type = kFile;
    // The target of a link ("name -> target"); empty otherwise.
    QByteArray link;
    qint64 size = 0;
    // UTC; the server's time zone is not known, and the servers we meet
    // write UTC by default.
    QDateTime modDate;
    QByteArray owner;
    QByteArray group;
    // POSIX permission bits with set-id and sticky bits; absent in DOS lines.
    std::optional<qint64> mode;
};

// Reads the text of an FTP LIST reply line by line: Unix "ls -l" lines
// (with or without the group column, "total N" lines, device files with
// major and minor numbers, dates with a year or a time of day, links as
// "name -> target") and DOS/IIS lines ("01-15-20  10:30AM  <DIR>  name").
//
// Every step consumes one line, its line end included; the last line may
// have none. A line that cannot be read, or whose name could make a child
// outside its folder or a second command line ("", ".", "..", "/", NUL, CR,
// LF), is consumed without an entry. Only at the end of the buffer does a
// step consume nothing, so no input can make a caller loop.
class FtpListParser
{
public:
    struct Step
    {
        // Bytes taken, line end included; 0 only at the end of the buffer.
        qsizetype consumed = 0;
        std::optional<FtpListEntry> entry;
        // Set when the line gave no entry: unreadable, or a name refused
        // (the caller logs it). Blank and "total N" lines are not refused.
        bool refused = false;
    };

    // A line longer than this is refused whole: no name on any server is
    // near it, and a caller must not keep a megabyte as a name.
    static constexpr qsizetype kMaxLineLength = 16 * 1024;

    // "now" places dates that the server gave with a time of day instead of
    // a year: the year is the one that puts the date at most six months
    // after now.
    explicit FtpListParser(const QDateTime& now = QDateTime::currentDateTimeUtc());

    Step parse(QByteArrayView bytes, qsizetype offset) const;

    // Whether a name may become a child of the listed folder.
    static bool isSafeName(QByteArrayView name);

private:
    // Each reads the line into entry, which is left unfinished when it
    // answers false.
    bool parseLine(QByteArrayView line, FtpListEntry& entry, bool* refused) const;
    bool parseUnixLine(QByteArrayView line, FtpListEntry& entry, bool* refused) const;
    bool parseDosLine(QByteArrayView line, FtpListEntry& entry, bool* refused) const;
    QDateTime dateForTimeOfDay(int month, int day, int hour, int minute) const;

    QDateTime m_now;
    // The latest date a time of day may stand for: six months after now.
    QDateTime m_latest;
};
