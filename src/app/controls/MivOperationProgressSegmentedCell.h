#pragma once

#include "app/controls/MivProgressSegmentedCell.h"
#include "platform/NotificationToken.h"

#include <optional>

namespace plat {
struct Notification;
}

// The toolbar's progress item: its ring follows the overall progress of the
// background operations ("ksProgressChangedNotification", user info
// "progress" from 0 to 1), posted on any thread. The poster never waits for
// the GUI thread, and a notice that arrives while the cell goes reaches
// nothing.
class MivOperationProgressSegmentedCell : public MivProgressSegmentedCell
{
    Q_OBJECT

public:
    explicit MivOperationProgressSegmentedCell(QWidget* parent = nullptr);
    ~MivOperationProgressSegmentedCell() override;

    // Any thread: takes the notice's "progress" number; a notice without
    // one changes nothing.
    void progressChanged(const plat::Notification& notification);
    // The "progress" number of a notice, when it holds one.
    static std::optional<double> progressIn(const plat::Notification& notification);

private:
    plat::NotificationToken m_progressObserver;
};
