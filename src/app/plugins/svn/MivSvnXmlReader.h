#pragma once

#include "app/plugins/svn/ISvnStatus.h"
#include "app/plugins/svn/MivSvnInfo.h"
#include "app/plugins/svn/MivSvnLogsData.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Reads the XML that the svn program writes for status, info and log. The
// program's output carries names and messages from a repository, so it is
// read as hostile input:
//
// - A document with a DTD or an entity reference, nested deeper than
//   kMaxDepth, not well formed, or with another root than the command's is
//   refused: nullopt with the reason.
// - A record with a value longer than kMaxValueLength, or (status, info) a
//   path outside the queried path, is dropped. A date that is not a UTC date
//   of the repository's form is left out; the record stays.
namespace MivSvnXmlReader {

inline constexpr int kMaxDepth = 32;
inline constexpr qsizetype kMaxValueLength = 1024 * 1024;

// The status records of an absolute path, the path's own first.
std::optional<QList<ISvnStatusPtr>> readStatus(const QByteArray& document, const QString& queriedPath, QString* error);
std::optional<QList<MivSvnInfo>> readInfo(const QByteArray& document, const QString& queriedPath, QString* error);
// The entries in the document's order.
std::optional<QList<MivSvnLogsData>> readLog(const QByteArray& document, QString* error);

// The kind of a status word ("modified" -> 8); 0 for an unknown word.
int statusKindOfWord(QStringView word);
// The repository's date text when it is a real UTC date
// ("2026-12-13T11:39:15.564969Z"), else the empty text.
QString checkedDate(const QString& text);
// Whether the path is the base or lies under it (both absolute, clean).
bool isWithin(const QString& path, const QString& base);

} // namespace MivSvnXmlReader
