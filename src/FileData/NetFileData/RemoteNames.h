#pragma once

#include <QByteArrayView>
#include <QString>

// Names that a server lists are hostile: one of them must never name
// anything but a child of the listed folder.
namespace RemoteNames {

// One path component: not empty, not "." or "..", and no "/", NUL, CR or LF
// inside.
bool isSafeName(QByteArrayView name);

// The name for a log line: bytes that are not printable ASCII as "\xNN",
// cut after 200 bytes.
QString printable(QByteArrayView name);

} // namespace RemoteNames
