#pragma once

#include "app/dropbox/MivDropboxV2Operation.h"

// Base of the requests about one entry that never concern the account's
// top folder: with the path "/" nothing is sent and the operation finishes
// at once without an answer or an error.
class MivDropboxClientOperation : public MivDropboxV2Operation
{
public:
    using MivDropboxV2Operation::MivDropboxV2Operation;

protected:
    bool sendsNothing() const override { return path() == QLatin1String("/"); }
};
