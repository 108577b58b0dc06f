#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

// The facts of an MLSD reply that a listing uses, per entry name (the
// name's bytes as the server sent them): the modification and creation
// times as written ("yyyyMMddHHmmss" in UTC, perhaps with fractions, which
// the date reader refuses). Other facts are not kept: a folder of 100,000
// entries would carry them all in memory while its children are built.
struct FtpFacts
{
    QString modify;
    QString create;
};

using FtpFactsTable = QHash<QByteArray, FtpFacts>;

// Reads MLSD lines ("fact=value;fact=value; name"). The name is everything
// after the first blank, which no fact holds, so a name with blanks or ";"
// stays whole. Fact names compare without case; values are lower-cased.
// Lines without a blank, or with a name a listing refuses, are skipped.
FtpFactsTable parseMlsdFacts(QByteArrayView bytes);
