#pragma once

#include "app/settings/MivContext.h"
#include "platform/NotificationBus.h"
#include "platform/NotificationToken.h"

#include <QStringList>

#include <memory>

namespace mivtest {

// Records the names of the notices the settings post, in order.
class SettingsNoticeRecorder
{
public:
    explicit SettingsNoticeRecorder(const std::shared_ptr<MivContext>& context)
        : m_token(plat::NotificationBus::defaultBus().observe(
            QString(), context.get(), [this](const plat::Notification& notice) { names << notice.name; }))
    {
    }
    // Answers what was posted since the last call.
    QStringList take()
    {
        QStringList taken = names;
        names.clear();
        return taken;
    }

    QStringList names;

private:
    plat::NotificationToken m_token;
};

} // namespace mivtest
