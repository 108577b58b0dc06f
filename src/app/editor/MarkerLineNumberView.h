#pragma once

#include "app/editor/TallyLineNumberView.h"

#include <QImage>

// The viewer's ruler: a click beside a line puts a marker there, a second
// click takes it away. All its markers share one image, a tag pointing at
// the text, as wide as the ruler.
class MarkerLineNumberView : public TallyLineNumberView
{
    Q_OBJECT

public:
    static constexpr double kMarkerHeight = 13.0;

    explicit MarkerLineNumberView(MivTextView* client, QWidget* parent = nullptr);

    void setRuleThickness(double thickness) override;
    // The marker image at that size; made once, drawn again when resized.
    const QImage& markerImageWithSize(QSizeF size);
    // Toggles the marker of the line at that height; false when no line's
    // first row is there.
    bool toggleMarkerAtLocation(double y);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void drawMarkerImage();

    QImage m_markerImage;
    QSizeF m_markerSize;
};
