#pragma once

#include "app/dropbox/MivDropboxFailure.h"

#include <QByteArray>

// What one request to the service came back with: the result (the JSON of
// a request's answer; for a download, its Dropbox-API-Result header) or why
// it failed.
struct MivDropboxReply
{
    QByteArray result;
    MivDropboxFailure failure;
    // For downloads: the bytes handed to the sink.
    qint64 received = 0;
    // The Dropbox-API-Result header of a successful reply, as it came.
    QByteArray resultHeader;

    bool ok() const { return failure.isNone(); }
};
