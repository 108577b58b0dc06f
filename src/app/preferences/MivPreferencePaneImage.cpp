/*
 * Looks an icon up by name in two places, then renders it at three sizes into a single QIcon.
 */
#include "app/preferences/MivPreferencePaneImage.h"

#include "FileData/MivIconDescriptor.h"
#include "FileData/MivImageUtils.h"
#include "app/views/MivIconRenderer.h"

QIcon mivPreferencePaneImage(const QString& symbolName)
{
    MivIconDescriptorPtr descriptor = MivImageUtils::symbolNamed(symbolName);
    if (!descriptor)
        descriptor = MivImageUtils::templateIconNamed(symbolName, QSizeF(), false);
    QIcon icon;
    for (const int side : {24, 32, 48}) {
        const QPixmap pixmap = MivIconRenderer::pixmapFor(descriptor, QSize(side, side));
        // If no size renders, the caller gets a null icon.
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}
