#pragma once

#include <memory>

class IOperationProgressProvider;
class MivEventLoopOperation;

// A loader whose transfer is one request running on its own event loop.
class IMivLoaderProtocol
{
public:
    virtual ~IMivLoaderProtocol() = default;
    // The request that performs the transfer; null when there is none.
    virtual std::shared_ptr<MivEventLoopOperation> createEventLoopOperation() = 0;
    // Optional: null stands for a loader that does not answer it.
    virtual std::shared_ptr<IOperationProgressProvider> progressProvider() const { return nullptr; }
};
