/*
 * Judges a character by its Unicode general category alone, so a newline or tab (both controls)
 * counts as hiding too.
 */
#include "platform/ShownText.h"

#include <QChar>

namespace plat {

bool hidesShownText(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace plat
