#pragma once

#include "FileData/NetFileData/WebDAV/DavResponseItem.h"
#include "platform/Error.h"

#include <QList>

class DavRequest;

// Told once how a WebDAV request ended, on the thread that ran it.
class IDavRequestDelegate
{
public:
    virtual ~IDavRequestDelegate() = default;
    // The result of a listing holds its entries; other requests give none.
    virtual void requestDidFinish(DavRequest& request, const QList<DavResponseItem>& result) = 0;
    virtual void requestDidFail(DavRequest& request, const plat::Error& error) = 0;
};
