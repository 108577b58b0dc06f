/*
 * Picks the text colour for one item's cells from the current colour scheme, the item's state and
 * the view's palette. The choices run in order: hidden, marked, the item's own colour, then the
 * scheme's font colours. Between steps an invalid QColor means nothing is chosen yet, and returned
 * to the caller it means no colour is imposed.
 */
#include "app/panel/MivFilesViewController.h"

#include "app/files-table/MivFilesTableView.h"
#include "app/settings/MivContext.h"
#include "FileData/MivFileData.h"
#include "platform/Color.h"

namespace {

QColor schemeColor(const QVariantMap& colors, const char* key, const QPalette& palette)
{
    // A missing key yields an invalid variant, which cannot convert, so the caller gets an invalid
    // colour and can go on to its next choice.
    const QVariant value = colors.value(QLatin1String(key));
    return value.canConvert<plat::Color>() ? value.value<plat::Color>().resolved(palette) : QColor();
}

} // namespace

QColor MivFilesViewController::textColorForItem(const MivFilesTableView* view, const MivFileDataPtr& item,
                                                bool highlighted) const
{
    const auto settings = MivContext::context();
    if (!view || !settings)
        return {};
    const QVariantMap colors = settings->currentColors();
    const QPalette& palette = view->palette();
    const bool negativeSelection = colors.value(QStringLiteral("negativeSelection")).toBool();

    QColor color;
    if (!highlighted && item && item->hidden())
        color = schemeColor(colors, "hiddenColor", palette);
    // With negative selection a mark shows as the row's background instead.
    if (item && m_selector.isSelected(item) && !(negativeSelection && !highlighted))
        color = schemeColor(colors, "markColor", palette);
    // A label shown as a band wins over the rule's colour.
    if (!color.isValid() && item && !highlighted) {
        const bool band = !settings->showLabelAsCircle() && cachedLabelForData(item) != 0;
        if (!band)
            color = item->defColor();
    }
    if (!color.isValid()) {
        // The highlight keeps the palette's highlighted text, readable on it.
        if (highlighted)
            return {};
        color = schemeColor(colors, "fontColor", palette);
        if (item && item->isFolder() && colors.contains(QStringLiteral("fontColorFolder")))
            color = schemeColor(colors, "fontColorFolder", palette);
    }
    // Halves the alpha instead of setting it, so a scheme colour that is already translucent keeps
    // its proportion: 1.0 becomes 0.5 and 0.8 becomes 0.4.
    if (color.isValid() && !view->isActiveWindow())
        color.setAlphaF(color.alphaF() * 0.5);
    return color;
}
