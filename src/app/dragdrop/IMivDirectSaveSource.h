#pragma once

#include <QByteArray>

// The other side of a direct-save drop: the program the drag comes from,
// through the property both programs read and write on its window. It names
// the file it offers; the drop tells it where to save the file, then asks
// it to (a request of the drag's data in the direct-save format).
class IMivDirectSaveSource
{
public:
    virtual ~IMivDirectSaveSource() = default;

    // The name the source proposes for its file, as it wrote it; empty when
    // it wrote none.
    virtual QByteArray proposedName() = 0;
    // Tells the source where to save: a file URL with this machine's name as
    // its host. False when it could not be told.
    virtual bool setTarget(const QByteArray& fileUrl) = 0;
};
