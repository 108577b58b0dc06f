#pragma once

#include "FileData/NetFileData/FtpFactsTable.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

// Reads MLSD lines ("fact=value;fact=value; name") into their facts: the
// modification and creation times, read as the table is made (a value that
// does not read, such as one with fractions of a second, gives an invalid
// date). Other facts are not kept, nor the times' texts. Each fact's value is
// what lies between its first and second "=", lower-cased. The times are
// the facts "modify" and "create" as servers spell them, or, where a line
// has no such fact, "Modify" and "Create"; other spellings are not read.
//
// The name is what follows the blank that ends the facts, byte for byte,
// so a name with ";" or blanks stays whole and never lends its facts to
// another entry. A line whose facts end without that blank names the piece
// after its last ";", trimmed. Names a listing refuses are skipped.
FtpFactsTable parseMlsdFacts(QByteArrayView bytes);

// The time a "modify" or "create" value gives: "yyyyMMddHHmmss" in UTC,
// read strictly, so a value with fractions of a second or any other text
// gives an invalid date.
QDateTime mlsdFactTime(const QString& value);

// The time of a value as a reply holds it: its bytes read as Latin-1 and
// lower-cased, then as above.
QDateTime mlsdFactTime(QByteArrayView value);
