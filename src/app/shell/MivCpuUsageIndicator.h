#pragma once

#include "app/controls/MivProgressIndicator.h"

#include <QList>
#include <QString>

#include <optional>

class QTimer;

// The status bar's processor load: a level bar captioned "CPU: n %". Every
// 2 s, while it is in a shown window, it reads the per-processor tick
// counters of <proc root>/stat and shows the busy share since the last
// sample (since boot for the first). GUI thread; a sample is one small read.
class MivCpuUsageIndicator : public MivProgressIndicator
{
    Q_OBJECT

public:
    // One processor's counters, in ticks.
    struct Ticks
    {
        quint64 busy = 0;
        quint64 total = 0;
    };

    explicit MivCpuUsageIndicator(QWidget* parent = nullptr);
    ~MivCpuUsageIndicator() override;

    // The per-processor lines ("cpu0", "cpu1", …) of a stat file's text, in
    // order; the summary line "cpu" is not one. Busy is user + nice + system
    // + irq + softirq + steal, total adds idle and iowait; a line with fewer
    // than four counters, or a text without processor lines, gives nothing.
    static std::optional<QList<Ticks>> parseStat(const QByteArray& text);
    // The load in percent (0 to 100) of the sample against the previous one
    // (none: the counters since boot): the mean of each processor's busy
    // share. A processor whose total did not grow counts as idle, and one
    // missing from the previous sample is measured since boot.
    static double usage(const QList<Ticks>& sample, const QList<Ticks>& previous);

    // Takes one sample now; nothing while not in a shown window, and a
    // failed read keeps the previous sample and the shown value.
    void updateInfo();
    double lastUsage() const { return value(); }

private:
    QTimer* m_updateTimer = nullptr;
    QList<Ticks> m_prevCpuInfo;
};
