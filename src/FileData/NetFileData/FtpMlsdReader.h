#pragma once

#include "FileData/NetFileData/FtpMlsdFacts.h"

#include <QByteArray>
#include <QByteArrayView>

// Reads an MLSD reply into its facts table as the reply arrives, piece by
// piece as the connection hands it over: the reply's text is never held
// whole (a folder of 100,000 entries sends some 9 MB of it), only the line
// a piece ends in, and the table is made while the server is still
// sending. Lines are read as parseMlsdFacts() describes.
class FtpMlsdReader
{
public:
    void add(QByteArrayView piece);
    // Room in the table for as many entries and names' bytes, such as the
    // LIST reply of the folder gave; more still fit. It is made when the
    // reply's first bytes come: a server that refuses MLSD costs nothing.
    void reserve(qsizetype entries, qsizetype nameBytes)
    {
        m_roomEntries = entries;
        m_roomNameBytes = nameBytes;
    }
    // The table of every line read, the last one included even without its
    // line end. The reader starts over empty, with no room asked for.
    FtpFactsTable finish();

private:
    void readLine(QByteArrayView line);

    FtpFactsTable m_table;
    // The start of a line that a later piece ends.
    QByteArray m_partial;
    // The line begun in m_partial is too long to be read: skipped to its end.
    bool m_skipping = false;
    // The room asked for and not yet made.
    qsizetype m_roomEntries = 0;
    qsizetype m_roomNameBytes = 0;
};
