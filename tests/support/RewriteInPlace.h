#pragma once

#include <QByteArray>

namespace mivtest {

// Rewrites the first 16 bytes of a file in place, keeping its size, from a
// thread of its own (as another program would), once the clock that stamps
// files has passed the file's last change: with coarse timestamps a write
// in the same tick would otherwise keep the times it had.
void rewriteInPlace(const QByteArray& path);

} // namespace mivtest
