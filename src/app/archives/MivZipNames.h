#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Entry names of zip archives as stored: raw bytes, UTF-8 when the entry's
// UTF-8 flag says so, else in whatever code page the packing program used.
// A name is read as UTF-8 when it is flagged or is well-formed UTF-8;
// otherwise in the legacy encoding detected for the archive's unflagged
// names together (one short name alone says little to the detector), and
// in CP437, the format's own default, when the detector has no answer or
// the bytes are not text of what it named.
class MivZipNames
{
public:
    // The legacy encoding of the names, detected over their bytes together;
    // CP437 when the detector has no answer.
    static quint64 legacyEncoding(const QList<QByteArray>& rawNames);
    // The name the raw bytes stand for. legacy is what legacyEncoding gave
    // for the archive. The answer never holds NUL (a NUL byte ends a stored
    // name) and keeps valid UTF-8 unchanged.
    static QString decode(const QByteArray& raw, bool utf8Flag, quint64 legacy);
    static quint64 cp437();
};
