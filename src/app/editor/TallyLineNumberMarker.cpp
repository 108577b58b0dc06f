/*
 * Turns a ruler location into the whole line number a marker keeps: 12.7 gives 12, while zero,
 * negatives and NaN give 0, which TallyLineNumberView::addMarker refuses.
 */
#include "app/editor/TallyLineNumberMarker.h"

#include <cmath>
#include <limits>

namespace {

quint64 truncated(double lineNumber)
{
    if (!(lineNumber > 0)) // also NaN
        return 0;
    // The conversion below is undefined for values the integer cannot hold, so huge ones saturate.
    if (lineNumber >= 9.0e18)
        return std::numeric_limits<quint64>::max();
    return quint64(lineNumber);
}

} // namespace

TallyLineNumberMarker::TallyLineNumberMarker(double lineNumber, QImage image, QPointF imageOrigin)
    : m_lineNumber(truncated(lineNumber))
    , m_image(std::move(image))
    , m_imageOrigin(imageOrigin)
{
}
