/*
 * Applies a selection look by giving a view its own palette, with the style taken from the caller
 * or from the settings.
 */
#include "app/controls/MivHighlightStyle.h"

#include "app/settings/MivContext.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPalette>

void MivHighlightStyle::apply(QAbstractItemView* view, qint64 style)
{
    if (!view)
        return;
    // Starting from the application's palette, not the view's, brings the normal highlight back
    // after kNone.
    QPalette palette = QApplication::palette(view);
    if (style == kNone) {
        // Selected rows stay selected for the commands; they just do not
        // stand out.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Highlight, Qt::transparent);
            // The highlight's text colour may be unreadable without its background.
            palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
        }
    }
    view->setPalette(palette);
}

void MivHighlightStyle::applyFromSettings(QAbstractItemView* view)
{
    const std::shared_ptr<MivContext> settings = MivContext::context();
    apply(view, settings ? settings->tableHighlight() : kRegular);
}
