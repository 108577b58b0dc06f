#pragma once

#include <QToolButton>

#include <memory>

class MivSextant;

// A toolbar button that draws a progress ring over itself while its
// progress is above 0 and at most 1. The progress may be set from any
// thread: it is stored and drawn on the GUI thread, at once when set there,
// else on a later turn (later values replace one still waiting).
class MivProgressSegmentedCell : public QToolButton
{
    Q_OBJECT

public:
    explicit MivProgressSegmentedCell(QWidget* parent = nullptr);
    ~MivProgressSegmentedCell() override;

    // GUI thread.
    double progress() const { return m_progress; }
    // Any thread.
    void setProgress(double progress);

    // The ring for a frame of that size: centred a little right of and
    // below the middle, radii 6.6 and 6.6 + 2.5, in the accent colour.
    static MivSextant sextantForFrame(QSize size, const QColor& accent);

protected:
    void paintEvent(QPaintEvent* event) override;

    // What hands a value to the cell from any thread; it outlives the cell
    // for a poster that still holds it, and then reaches nothing.
    class Relay;
    std::weak_ptr<Relay> relay() const { return m_relay; }
    // Stores a value on the GUI thread.
    static void deliver(const std::weak_ptr<Relay>& relay, double progress);

private:
    void applyProgress(double progress);

    std::shared_ptr<Relay> m_relay;
    double m_progress = 0;
};
