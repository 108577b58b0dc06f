#pragma once

#include "platform/NotificationToken.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>

class QWidget;

// The progress of the running file operations as a ring over the window's
// icon, while the "opersOnDock" setting is on. It follows
// "ksProgressChangedNotification" (user info "progress", 0 to 1) from any
// thread: the poster never waits, a value waiting for the GUI thread is
// replaced by a later one, and the icon is drawn again only for a change of
// at least one percent. A progress of 0 or below, or the setting turned
// off, brings the plain icon back.
class MivWindowIconProgress : public QObject
{
    Q_OBJECT

public:
    // The window's icon at this moment is the plain icon.
    explicit MivWindowIconProgress(QWidget* window);
    ~MivWindowIconProgress() override;

    // The icon with the ring for the progress: for 0 < progress ≤ 1 a grey
    // ring (60/255 grey, alpha 0.8) all round and over it the accent ring
    // from 0 to progress × 360°, centred at (W/2 + 1, H/2) with inner
    // radius 52 and width 10 (scaled for icons other than 128 pixels); the
    // plain icon otherwise. Any thread.
    static QImage renderIcon(const QImage& base, double progress, const QColor& accent);
    // The size the icon is drawn at.
    static constexpr int kIconSide = 128;

    // GUI thread: what a notice would do.
    void progressChanged(std::optional<double> progress);
    double lastValue() const { return m_lastValue; }
    // How often the icon was set (tests).
    int redraws() const { return m_redraws; }

private:
    struct Relay;
    void updateProgress(double progress);

    QPointer<QWidget> m_window;
    QImage m_applicationIconImage;
    double m_lastValue = 0;
    int m_redraws = 0;
    std::shared_ptr<Relay> m_relay;
    plat::NotificationToken m_observer;
};
