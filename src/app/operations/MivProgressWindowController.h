#pragma once

#include "app/operations/IMivOperationViewContext.h"

#include <atomic>
#include <memory>

class MivFileOperationData;

// The progress sheet of a foreground operation. For now it shows nothing:
// opening it starts the operation at once, and closing it ends the
// operation, as the visible sheet will.
class MivProgressWindowController : public IMivOperationViewContext,
                                    public std::enable_shared_from_this<MivProgressWindowController>
{
public:
    static std::shared_ptr<MivProgressWindowController> initWithOperation(
        const std::shared_ptr<MivFileOperationData>& operation);

    std::shared_ptr<MivFileOperationData> operation() const { return m_operation.lock(); }

    void openView() override;
    void setSubjectString(const QString& subject) override;
    void closeView() override;

private:
    explicit MivProgressWindowController(const std::weak_ptr<MivFileOperationData>& operation)
        : m_operation(operation)
    {
    }

    // The record owns its view.
    const std::weak_ptr<MivFileOperationData> m_operation;
    std::atomic<bool> m_closed{false};
};
