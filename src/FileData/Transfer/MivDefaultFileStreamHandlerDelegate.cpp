/*
 * Keeps the delegate's target item as a weak reference under a lock, so target() answers null once
 * nothing else owns the item.
 */
#include "FileData/Transfer/MivDefaultFileStreamHandlerDelegate.h"

MivDefaultFileStreamHandlerDelegate::MivDefaultFileStreamHandlerDelegate(bool out)
    : m_out(out)
{
}

void MivDefaultFileStreamHandlerDelegate::setTarget(const MivFileDataPtr& target)
{
    plat::MutexLock lock(m_targetMutex);
    m_target = target;
}

MivFileDataPtr MivDefaultFileStreamHandlerDelegate::target() const
{
    plat::MutexLock lock(m_targetMutex);
    return m_target.lock();
}
