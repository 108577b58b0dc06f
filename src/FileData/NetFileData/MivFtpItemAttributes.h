#pragma once

#include "FileData/MivSharedText.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QtGlobal>

#include <limits>

// What the server tells of an FTP item beside its name, size and dates: its
// owner, group and permission mode, which most entries of a listing share
// with many siblings, and whether a header request has read the item. A
// listing's children hold one word for a shared copy instead of three in
// each. Never changed once made: an item that takes another value gets a
// copy of its own, and its siblings keep theirs.
struct MivFtpItemAttributes : QSharedData
{
    // No mode: a listing line without one (a mode is a small number).
    static constexpr qint64 kNoPosix = std::numeric_limits<qint64>::min();

    MivSharedText owner;
    MivSharedText group;
    qint64 posix = kNoPosix;
    bool infoFetched = false;
};

using MivFtpItemAttributesPtr = QExplicitlySharedDataPointer<const MivFtpItemAttributes>;
