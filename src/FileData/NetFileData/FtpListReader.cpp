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
    const bool held = m_holding || holdsMarker(rest);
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
    for (qsizetype offset = 0;;) {
        FtpListParser::Step step = m_parser.parse(bytes, offset);
        if (step.consumed < 1)
            return offset;
        const QByteArrayView line = bytes.sliced(offset, step.consumed);
        if (hold && holdsMarker(line)) {
            m_holding = true;
            return offset;
        }
        m_sink(line, step);
        offset += step.consumed;
    }
}

bool FtpListReader::holdsMarker(QByteArrayView line) const
{
    // The C library's search: asked of every line of a reply, Qt's took a
    // hundredth of a listing's instructions.
    // An empty view may have no bytes at all, which memmem must not be given.
    return !m_marker.isEmpty() && line.size() >= m_marker.size()
           && ::memmem(line.data(), size_t(line.size()), m_marker.constData(), size_t(m_marker.size())) != nullptr;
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
