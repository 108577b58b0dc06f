#include "app/controls/MivProgressSegmentedCell.h"

#include "FileData/MivExec.h"
#include "app/operations/MivSextant.h"

#include <QPainter>

#include <atomic>
#include <cmath>

class MivProgressSegmentedCell::Relay
{
public:
    // The newest value; the GUI thread reads it when it gets there.
    std::atomic<double> latest{0};
    // A hop to the GUI thread is on its way.
    std::atomic<bool> posted{false};
    // GUI thread only; the cell clears it when it goes.
    MivProgressSegmentedCell* cell = nullptr;

    void apply()
    {
        if (cell)
            cell->applyProgress(latest.load());
    }
};

MivProgressSegmentedCell::MivProgressSegmentedCell(QWidget* parent)
    : QToolButton(parent), m_relay(std::make_shared<Relay>())
{
    m_relay->cell = this;
}

MivProgressSegmentedCell::~MivProgressSegmentedCell()
{
    m_relay->cell = nullptr;
}

void MivProgressSegmentedCell::setProgress(double progress)
{
    deliver(m_relay, progress);
}

void MivProgressSegmentedCell::deliver(const std::weak_ptr<Relay>& weak, double progress)
{
    const auto relay = weak.lock();
    if (!relay)
        return;
    relay->latest.store(progress);
    if (MivExec::isMainThread()) {
        relay->apply();
        return;
    }
    // One hop serves every value that comes before it runs; the poster never
    // waits for the GUI thread.
    if (relay->posted.exchange(true))
        return;
    MivExec::runOnMainThreadAsync([weak] {
        const auto alive = weak.lock();
        if (!alive)
            return;
        alive->posted.store(false);
        alive->apply();
    });
}

void MivProgressSegmentedCell::applyProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

MivSextant MivProgressSegmentedCell::sextantForFrame(QSize size, const QColor& accent)
{
    MivSextant sextant;
    sextant.setCenterX(float(std::trunc(size.width() * 0.5) + 1.3));
    sextant.setCenterY(float(std::trunc(size.height() * 0.5) + 3.8));
    sextant.setArcWidth(2.5f);
    sextant.setInnerRadius(6.6f);
    sextant.setColor(accent);
    return sextant;
}

void MivProgressSegmentedCell::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    // Nothing running (0), or a value that is no fraction: no ring.
    if (!(m_progress > 0 && m_progress <= 1))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    sextantForFrame(size(), palette().color(QPalette::Highlight)).drawProgress(painter, m_progress);
}
