#pragma once

#include "FileData/NetFileData/FtpListParser.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Reads a LIST reply line by line as it arrives, piece by piece as the
// connection hands it over, so that its entries can be made into children
// while the server is still sending. Each whole line is parsed as the
// parser reads it in the whole reply and handed to the sink with its step;
// between pieces only the line a piece ends in is kept.
//
// With a marker, the first line that holds it and everything after it are
// held back instead of read: what such a line asks for (an upload's
// temporary to remove from the server) can be done only once the transfer
// is over, and the lines after it keep their place behind it.
class FtpListReader
{
public:
    // The line as sent, its line end included, and what the parser read.
    using Sink = std::function<void(QByteArrayView line, FtpListParser::Step& step)>;

    FtpListReader(const FtpListParser& parser, Sink sink, QByteArray marker = QByteArray());

    void add(QByteArrayView piece);
    // The reply has ended: its last line, which may have no line end, is
    // read, and what was held back is answered (empty when nothing was).
    // The reader starts over.
    QByteArray finish();
    // Reads every line of the bytes, the marker ignored: a held rest once
    // its lines have been dealt with.
    void readWhole(QByteArrayView bytes);
    // Forgets what it kept of a reply, to read another from its start.
    void clear();

private:
    // Reads the lines of bytes that end in a line end; answers how many
    // bytes it read: fewer when a line holds the marker.
    qsizetype readLines(QByteArrayView bytes, bool hold);
    // Where the marker first stands in bytes; -1 when nowhere (or no marker).
    qsizetype markerIn(QByteArrayView bytes) const;
    void keep(QByteArrayView bytes);

    const FtpListParser& m_parser;
    Sink m_sink;
    const QByteArray m_marker;
    // The start of a line that a later piece ends; once holding, the rest
    // of the reply from the line with the marker.
    QByteArray m_kept;
    bool m_holding = false;
};
