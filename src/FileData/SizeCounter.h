/*
 * Lets threads share an item and its byte count, which starts at zero. Each accessor covers one
 * field, so the two are not read as a consistent pair.
 */
#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/StripedLocks.h"

#include <QtGlobal>

// An item paired with a running byte count.
class SizeCounter
{
public:
    explicit SizeCounter(MivFileDataPtr data);

    MivFileDataPtr data() const;
    void setData(MivFileDataPtr data);
    qint64 localSize() const;
    void setLocalSize(qint64 localSize);

private:
    MivFileDataPtr _data MIV_GUARDED_BY(plat::StripedLocks::forAddress(this));
    qint64 _localSize MIV_GUARDED_BY(plat::StripedLocks::forAddress(this)) = 0;
};
