/*
 * Reads and writes each field under the striped lock for the counter's address. Each call locks by
 * itself, so getting the size and then setting it is not atomic.
 */
#include "FileData/SizeCounter.h"

using plat::StripedLocks;

SizeCounter::SizeCounter(MivFileDataPtr data)
    : _data(std::move(data))
{
}

MivFileDataPtr SizeCounter::data() const { return StripedLocks::read(this, &SizeCounter::_data); }
void SizeCounter::setData(MivFileDataPtr data) { StripedLocks::write(this, &SizeCounter::_data, std::move(data)); }
qint64 SizeCounter::localSize() const { return StripedLocks::read(this, &SizeCounter::_localSize); }
void SizeCounter::setLocalSize(qint64 localSize) { StripedLocks::write(this, &SizeCounter::_localSize, localSize); }
