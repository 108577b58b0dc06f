/*
 * Shows the processor load, averaged over the cores, as a value and a label. Every two seconds a
 * timer runs updateInfo(), which reads the kernel's stat file, lets parseStat() turn it into ticks
 * per core, and lets usage() compare these with the previous sample. The counters accumulate from
 * boot, so the first reading, with nothing to subtract, gives the average since then.
 */
#include "app/shell/MivCpuUsageIndicator.h"

#include "FileData/Local/MivSystemRoots.h"

#include <QFile>
#include <QLabel>
#include <QTimer>

#include <cmath>

MivCpuUsageIndicator::MivCpuUsageIndicator(QWidget* parent)
    : MivProgressIndicator(parent)
    , m_updateTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("cpuIndicator"));
    setValue(0);
    text()->setText(tr("CPU: %1 %").arg(0));
    m_updateTimer->setInterval(2000);
    connect(m_updateTimer, &QTimer::timeout, this, &MivCpuUsageIndicator::updateInfo);
    m_updateTimer->start();
}

MivCpuUsageIndicator::~MivCpuUsageIndicator() = default;

std::optional<QList<MivCpuUsageIndicator::Ticks>> MivCpuUsageIndicator::parseStat(const QByteArray& text)
{
    QList<Ticks> sample;
    for (const QByteArray& line : text.split('\n')) {
        // "cpuN" lines only: "cpu " is the sum of all.
        if (!line.startsWith("cpu") || line.size() < 4 || line.at(3) < '0' || line.at(3) > '9')
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        QList<quint64> counters;
        for (qsizetype i = 1; i < fields.size(); ++i) {
            bool ok = false;
            const quint64 value = fields.at(i).toULongLong(&ok);
            if (!ok)
                break;
            counters.append(value);
        }
        // One core line with fewer than four numbers rejects the whole sample; later columns that
        // are absent count as 0.
        if (counters.size() < 4)
            return std::nullopt;
        const auto at = [&counters](qsizetype i) { return i < counters.size() ? counters.at(i) : 0; };
        // user nice system idle iowait irq softirq steal (guest time is in user already).
        Ticks ticks;
        // For "cpu0 100 0 50 800 50", busy is 150 and total is 1000, as iowait counts as idle.
        ticks.busy = at(0) + at(1) + at(2) + at(5) + at(6) + at(7);
        ticks.total = ticks.busy + at(3) + at(4);
        sample.append(ticks);
    }
    if (sample.isEmpty())
        return std::nullopt;
    return sample;
}

double MivCpuUsageIndicator::usage(const QList<Ticks>& sample, const QList<Ticks>& previous)
{
    if (sample.isEmpty())
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < sample.size(); ++i) {
        Ticks now = sample.at(i);
        // Counters that went back (a processor brought online again) start over.
        if (i < previous.size() && now.total >= previous.at(i).total && now.busy >= previous.at(i).busy) {
            now.busy -= previous.at(i).busy;
            now.total -= previous.at(i).total;
        }
        // Busy going from 150 to 200 while total goes from 1000 to 1200 adds 50/200, or 25 %. A
        // core without new ticks adds 0 but still counts in the average.
        if (now.total > 0)
            sum += double(std::min(now.busy, now.total)) / double(now.total);
    }
    return sum * 100.0 / double(sample.size());
}

void MivCpuUsageIndicator::updateInfo()
{
    // The old sample stays while the window is hidden, so the next reading covers that whole time.
    if (!window() || !window()->isVisible())
        return;
    QFile file(MivSystemRoots::current().procRoot + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto sample = parseStat(file.readAll());
    if (!sample)
        return;
    const double load = usage(*sample, m_prevCpuInfo);
    m_prevCpuInfo = *sample;
    text()->setText(tr("CPU: %1 %").arg(qint64(load)));
    setValue(load);
}
