#pragma once

#include <QtGlobal>

#include <memory>

namespace plat {

namespace detail {
class NotificationBusState;
}

// Keeps one observer registered while it lives. Movable, not copyable. It
// holds its bus weakly, so it may outlive the bus.
class NotificationToken
{
public:
    using ObserverId = quint64;

    NotificationToken() = default;
    ~NotificationToken();
    NotificationToken(NotificationToken&& other) noexcept;
    NotificationToken& operator=(NotificationToken&& other) noexcept;
    NotificationToken(const NotificationToken&) = delete;
    NotificationToken& operator=(const NotificationToken&) = delete;

    ObserverId id() const { return m_id; }
    bool isActive() const { return m_id != 0; }

    // Removes the observer now: no call starts after this returns. A call
    // already under way on another thread is not waited for (waiting could
    // deadlock on the thread that removes), so a callback that posts from
    // workers keeps what it touches alive itself (shared or weakly held).
    void reset();

private:
    friend class NotificationBus;
    NotificationToken(std::weak_ptr<detail::NotificationBusState> state, ObserverId id);

    std::weak_ptr<detail::NotificationBusState> m_state;
    ObserverId m_id = 0;
};

} // namespace plat
