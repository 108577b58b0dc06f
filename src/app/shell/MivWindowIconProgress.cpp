#include "app/shell/MivWindowIconProgress.h"

#include "FileData/MivExec.h"
#include "app/controls/MivOperationProgressSegmentedCell.h"
#include "app/operations/MivOperationsController.h"
#include "app/operations/MivSextant.h"
#include "app/settings/MivContext.h"
#include "platform/Notification.h"
#include "platform/NotificationBus.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <cmath>

// Hands the latest value to the GUI thread; it outlives the object for a
// poster still holding it, and then reaches nothing.
struct MivWindowIconProgress::Relay
{
    QPointer<MivWindowIconProgress> target;
    std::atomic<bool> posted{false};
    // NaN: a notice without a number (which changes nothing).
    std::atomic<double> latest{0};
};

MivWindowIconProgress::MivWindowIconProgress(QWidget* window)
    : QObject(window)
    , m_window(window)
    , m_relay(std::make_shared<Relay>())
{
    const QIcon icon = window && !window->windowIcon().isNull() ? window->windowIcon() : QApplication::windowIcon();
    m_applicationIconImage = icon.pixmap(kIconSide, kIconSide).toImage();
    m_relay->target = this;
    m_observer = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksProgressChangedNotification), nullptr,
        [weak = std::weak_ptr<Relay>(m_relay)](const plat::Notification& notification) {
            const auto relay = weak.lock();
            if (!relay)
                return;
            const auto progress = MivOperationProgressSegmentedCell::progressIn(notification);
            if (!progress)
                return;
            relay->latest.store(*progress);
            // One hop serves every value that comes before it runs.
            if (relay->posted.exchange(true))
                return;
            MivExec::runOnMainThreadAsync([weak] {
                const auto alive = weak.lock();
                if (!alive)
                    return;
                alive->posted.store(false);
                if (alive->target)
                    alive->target->progressChanged(alive->latest.load());
            });
        });
}

MivWindowIconProgress::~MivWindowIconProgress()
{
    m_observer.reset();
    m_relay->target = nullptr;
}

QImage MivWindowIconProgress::renderIcon(const QImage& base, double progress, const QColor& accent)
{
    QImage icon = base.isNull() ? QImage(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied) : base.copy();
    if (base.isNull())
        icon.fill(Qt::transparent);
    if (!(progress > 0 && progress <= 1))
        return icon;
    icon = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = icon.width();
    const int height = icon.height();
    // The ring's measures belong to a 128-pixel icon.
    const double scale = double(std::min(width, height)) / kIconSide;
    MivSextant ring;
    ring.setCenterX(float(std::trunc(width * 0.5) + 1));
    ring.setCenterY(float(std::trunc(height * 0.5)));
    ring.setArcWidth(float(10 * scale));
    ring.setInnerRadius(float(52 * scale));
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    ring.setColor(QColor::fromRgbF(60 / 255.0, 60 / 255.0, 60 / 255.0, 0.8));
    ring.drawProgress(painter, 1.0);
    ring.setColor(accent);
    ring.drawProgress(painter, progress);
    return icon;
}

void MivWindowIconProgress::progressChanged(std::optional<double> progress)
{
    const auto settings = MivContext::context();
    if (settings && settings->opersOnDock()) {
        if (!progress || std::isnan(*progress))
            return;
        if (std::abs(*progress - m_lastValue) >= 0.01)
            updateProgress(*progress);
        return;
    }
    if (m_lastValue != 0)
        updateProgress(0);
}

void MivWindowIconProgress::updateProgress(double progress)
{
    if (!m_window)
        return;
    ++m_redraws;
    if (progress <= 0) {
        m_lastValue = 0;
        m_window->setWindowIcon(QIcon(QPixmap::fromImage(m_applicationIconImage)));
        return;
    }
    m_lastValue = progress;
    const QColor accent = QApplication::palette().color(QPalette::Highlight);
    m_window->setWindowIcon(QIcon(QPixmap::fromImage(renderIcon(m_applicationIconImage, progress, accent))));
}
