#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// The TXT record of a DNS-SD service (RFC 6763, section 6): on the wire a
// run of strings, each one length byte and up to 255 bytes "key=value",
// "key" (no value) or "key=" (an empty value). Anyone on the network writes
// these, so decoding keeps only what the rules allow.
namespace MivNetServiceTXT {

// The entries of the record by key, with the key's own spelling. An entry
// without "=" has a null value, one with "=" a non-null (maybe empty) one.
// Dropped: empty entries and keys, keys with a byte outside printable ASCII
// (0x20-0x7E), every later entry of a key already seen (keys compare without
// regard to case), and a last string whose length runs past the end.
QMap<QString, QByteArray> dictionaryFromTXTRecordData(const QByteArray& data);

// The wire form of the entries, in their order; an entry longer than 255
// bytes cannot be written and is left out.
QByteArray dataFromTXTRecordEntries(const QList<QByteArray>& entries);

// true for a key the record may carry: non-empty, printable ASCII, no "=".
bool isValidKey(const QByteArray& key);

} // namespace MivNetServiceTXT
