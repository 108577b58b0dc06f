#include "app/controls/MivOperationProgressSegmentedCell.h"

#include "app/operations/MivOperationsController.h"
#include "platform/Notification.h"
#include "platform/NotificationBus.h"

#include <QMetaType>

MivOperationProgressSegmentedCell::MivOperationProgressSegmentedCell(QWidget* parent)
    : MivProgressSegmentedCell(parent)
{
    // The observer holds the relay, never the cell: a notice posted on a
    // worker while the cell is destroyed finds nothing to draw on.
    m_progressObserver =
        plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksProgressChangedNotification), nullptr,
                                                    [relay = relay()](const plat::Notification& notification) {
                                                        if (const auto progress = progressIn(notification))
                                                            deliver(relay, *progress);
                                                    });
}

MivOperationProgressSegmentedCell::~MivOperationProgressSegmentedCell()
{
    // Before the cell starts to die, not when its members go.
    m_progressObserver.reset();
}

void MivOperationProgressSegmentedCell::progressChanged(const plat::Notification& notification)
{
    if (const auto progress = progressIn(notification))
        setProgress(*progress);
}

std::optional<double> MivOperationProgressSegmentedCell::progressIn(const plat::Notification& notification)
{
    const auto found = notification.userInfo.constFind(QStringLiteral("progress"));
    if (found == notification.userInfo.cend())
        return std::nullopt;
    // A number only: a text that happens to parse is no progress.
    switch (found->metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return found->toDouble();
    default:
        return std::nullopt;
    }
}
