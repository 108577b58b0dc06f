#include "FileData/NetFileData/FtpListReader.h"

#include <string.h>

#include <algorithm>
#include <utility>

FtpListReader::FtpListReader(const FtpListParser& parser, Sink sink, QByteArray marker)
    : m_parser(parser)
    , m_sink(std::move(sink))
    , m_marker(std::move(marker))
{
}

void FtpListReader::add(QByteArrayView piece)
{
    if (m_holding) {
        keep(piece);
        return;
    }
    if (!m_kept.isEmpty()) {
        // The kept line ends in this piece, or the whole piece belongs to it.
        const qsizetype end = piece.indexOf('\n');
        if (end < 0) {
            keep(piece);
            return;
        }
        m_kept.append(piece.first(end + 1));
        piece = piece.sliced(end + 1);
        const qsizetype read = readLines(m_kept, true);
        if (m_holding) {
            m_kept.remove(0, read);
            keep(piece);
            return;
        }
        m_kept.resize(0);
    }
    const qsizetype whole = piece.lastIndexOf('\n') + 1;
    const qsizetype read = readLines(piece.first(whole), true);
    if (read < piece.size())
        keep(piece.sliced(read));
}

QByteArray FtpListReader::finish()
{
    QByteArray rest = std::exchange(m_kept, QByteArray());
    const bool held = m_holding || markerIn(rest) >= 0;
    m_holding = false;
    if (held)
        return rest;
    readWhole(rest);
    return QByteArray();
}

void FtpListReader::readWhole(QByteArrayView bytes)
{
    for (qsizetype offset = 0;;) {
        FtpListParser::Step step = m_parser.parse(bytes, offset);
        if (step.consumed < 1)
            return;
        m_sink(bytes.sliced(offset, step.consumed), step);
        offset += step.consumed;
    }
}

void FtpListReader::clear()
{
    m_kept = QByteArray();
    m_holding = false;
}

qsizetype FtpListReader::readLines(QByteArrayView bytes, bool hold)
{
    // The marker holds no line end, so the line it is first found in is
    // the first that holds it: one search for the piece, not one a line.
    const qsizetype marked = hold ? markerIn(bytes) : -1;
    for (qsizetype offset = 0;;) {
        FtpListParser::Step step = m_parser.parse(bytes, offset);
        if (step.consumed < 1)
            return offset;
        if (marked >= 0 && marked < offset + step.consumed) {
            m_holding = true;
            return offset;
        }
        m_sink(bytes.sliced(offset, step.consumed), step);
        offset += step.consumed;
    }
}

qsizetype FtpListReader::markerIn(QByteArrayView bytes) const
{
    // The C library's search, which is asked of every line and is the
    // fastest there is. An empty view may have
    // no bytes at all, which memmem must not be given.
    if (m_marker.isEmpty() || bytes.size() < m_marker.size())
        return -1;
    const void* found = ::memmem(bytes.data(), size_t(bytes.size()), m_marker.constData(), size_t(m_marker.size()));
    return found ? static_cast<const char*>(found) - bytes.data() : -1;
}

void FtpListReader::keep(QByteArrayView bytes)
{
    // Grown by doubling through reserve: an append that outgrows its block
    // copies everything into a fresh one, and a held rest may be most of a
    // large reply.
    const qsizetype needed = m_kept.size() + bytes.size();
    if (needed > m_kept.capacity())
        m_kept.reserve(std::max(needed, 2 * m_kept.capacity()));
    m_kept.append(bytes);
}
