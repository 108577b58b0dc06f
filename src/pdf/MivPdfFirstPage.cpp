// The module's one entry point (see MivPdfModule, which loads it).
#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include <poppler-qt6.h>

#include <algorithm>
#include <exception>
#include <memory>

// The first page of the PDF in *data, rendered to fit width x height pixels,
// into *image; false when the document does not open, is locked, has no
// page or does not render.
extern "C" __attribute__((visibility("default"))) bool mivoRenderFirstPdfPage(const QByteArray* data, int width,
                                                                              int height, QImage* image)
{
    try {
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(*data);
        if (!document || document->isLocked() || document->numPages() < 1)
            return false;
        std::unique_ptr<Poppler::Page> page = document->page(0);
        if (!page)
            return false;
        const QSizeF points = page->pageSizeF();
        if (points.width() <= 0 || points.height() <= 0)
            return false;
        // The whole page fits the size (points are 1/72 inch).
        const double scale = std::min(width / points.width(), height / points.height());
        const double dpi = std::clamp(72.0 * scale, 4.0, 600.0);
        document->setRenderHint(Poppler::Document::Antialiasing);
        document->setRenderHint(Poppler::Document::TextAntialiasing);
        *image = page->renderToImage(dpi, dpi);
        return !image->isNull();
    } catch (const std::exception&) {
        return false;
    }
}
