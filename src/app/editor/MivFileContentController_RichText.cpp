/*
 * Gives the text view the font, tab stops and ruler that suit plain or rich text. A switch of mode
 * runs through setRichText: going plain first drops embedded objects, then the view changes mode,
 * and the attributes computed for the new mode are laid over the whole text. Plain text measures
 * its tabs in spaces from a stored preference, while rich text has fixed stops in a measurement
 * unit. A changed tab width is stored and announced on the notification bus, and applyTabWidth
 * brings a plain view up to it without touching its font.
 */
#include "app/editor/MivFileContentController.h"

#include "app/editor/MarkerLineNumberView.h"
#include "app/editor/syntax/MivSyntaxColorController.h"
#include "app/settings/MivPreferences.h"
#include "platform/NotificationBus.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// A rich text's stops are the same for every document: read once.
qreal richTabIntervalPoints()
{
    static const qreal points = [] {
        const QString units = MivPreferences::sharedInstance()
                                  .objectForKey(QString::fromLatin1(MivFileContentController::kMeasurementUnitsDefault))
                                  .toString();
        // In points, 72 to the inch: one centimetre is 72 / 2.54 = 28.35, and any other or missing
        // unit gives half an inch, 36. A unit changed later has no effect until the program starts
        // again.
        return units == QLatin1String("Centimeters") ? 28.346456692913385 : 36.0;
    }();
    return points;
}

} // namespace

qint64 MivFileContentController::tabWidthDefault()
{
    const QVariant value = MivPreferences::sharedInstance().objectForKey(QString::fromLatin1(kTabWidthDefault));
    bool ok = false;
    const double spaces = value.toDouble(&ok);
    // Written as a negation so that NaN, which fails every comparison, also gives 0. Fractions are
    // cut off below: 4.7 becomes 4 and 0.5 becomes 0.
    if (!ok || !(spaces > 0))
        return 0;
    return std::min<qint64>(qint64(spaces), kMaxTabWidth);
}

void MivFileContentController::setTabWidthDefault(qint64 spaces)
{
    MivPreferences::sharedInstance().setObject(QVariant::fromValue(std::clamp<qint64>(spaces, 0, kMaxTabWidth)),
                                               QString::fromLatin1(kTabWidthDefault));
    // Posted after the store, so an observer that calls tabWidthDefault() gets the new width.
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(kTabWidthChangedNotification));
}

void MivFileContentController::applyTabWidth()
{
    if (!m_textView || m_textView->isRichText())
        return;
    QTextDocument* document = m_textView->document();
    QTextOption option = document->defaultTextOption();
    option.setTabStopDistance(defaultTextAttributes(false).tabInterval);
    document->setDefaultTextOption(option);
}

MivFileContentController::TextAttributes MivFileContentController::defaultTextAttributes(bool rich) const
{
    TextAttributes attributes;
    if (rich) {
        attributes.font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        const qreal dpi = m_textView ? m_textView->logicalDpiX() : 96.0;
        // Points to pixels: 36 points at 96 dpi are 48 pixels, which puts the twelve stops at 48,
        // 96 and so on to 576.
        const qreal interval = richTabIntervalPoints() * dpi / 72.0;
        for (int stop = 1; stop <= 12; ++stop)
            attributes.tabStops << QTextOption::Tab(stop * interval, QTextOption::LeftTab);
        return attributes;
    }
    attributes.font = MivSyntaxColorController::textFont();
    const QFontMetricsF metrics =
        m_textView ? QFontMetricsF(attributes.font, m_textView) : QFontMetricsF(attributes.font);
    qreal space = metrics.horizontalAdvance(QLatin1Char(' '));
    // A font that reports no width for a space would turn a set tab width into 0, which means the
    // standard interval.
    if (space <= 0)
        space = metrics.maxWidth();
    attributes.tabInterval = qreal(tabWidthDefault()) * space;
    return attributes;
}

void MivFileContentController::applyTextAttributes(const TextAttributes& attributes, bool wholeText)
{
    if (!m_textView)
        return;
    QTextDocument* document = m_textView->document();
    // A plain-text layout takes its stops from the document's option alone,
    // not from the lines' formats. An interval of 0 is the toolkit's
    // standard one, never tabs of no width.
    QTextOption option = document->defaultTextOption();
    option.setTabs(attributes.tabStops);
    option.setTabStopDistance(attributes.tabInterval);
    document->setDefaultTextOption(option);
    m_textView->setFont(attributes.font);

    // A view that starts out takes the font as its own and nothing more:
    // its text then follows the view's font.
    if (!wholeText)
        return;
    QTextCharFormat characters;
    // All font properties are set, so bold or italic runs take the plain attributes' values too;
    // what is not part of the font, such as colour, survives the merge.
    characters.setFont(attributes.font, QTextCharFormat::FontPropertiesAll);
    if (!document->isEmpty()) {
        // Fonts and stops are not saved with the text: the document is no
        // more edited than it was.
        const bool edited = document->isModified();
        QTextCursor cursor(document);
        cursor.select(QTextCursor::Document);
        cursor.mergeCharFormat(characters);
        document->setModified(edited);
    }
    // The format for the next typed character is kept apart from the text's, and in an empty
    // document it is the only one to change.
    QTextCharFormat typing = m_textView->currentCharFormat();
    typing.merge(characters);
    m_textView->setCurrentCharFormat(typing);
}

void MivFileContentController::setRichText(bool rich)
{
    if (!m_textView)
        return;
    if (!rich)
        removeAttachments();
    m_textView->setRichText(rich);
    m_textView->setUsesRuler(rich);
    m_textView->setImportsGraphics(rich);
    if (rich) {
        m_textView->setRulersVisible(true);
        if (m_lineNumbersAction)
            m_lineNumbersAction->setChecked(true);
        if (m_lineNumberView)
            m_lineNumberView->refresh(true);
    }
    applyTextAttributes(defaultTextAttributes(rich), true);
}

// Walks the text by character index and deletes object characters, all as one undo step. In "a",
// object, "b", the run "a" moves the index to 1, the object there is removed, and "b" is then
// examined at the same index 1.
void MivFileContentController::removeAttachments()
{
    if (!m_textView)
        return;
    QTextDocument* document = m_textView->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    int index = 0;
    // The count includes the final paragraph end, which cannot be removed.
    while (index < document->characterCount() - 1) {
        // Looked up afresh on each pass, since a removal changes the blocks and their fragments.
        const QTextBlock block = document->findBlock(index);
        // The line's end carries no attachment.
        if (!block.isValid() || index >= block.position() + block.length() - 1) {
            index = block.isValid() ? block.position() + block.length() : index + 1;
            continue;
        }
        QTextFragment run;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() <= index && index < fragment.position() + fragment.length()) {
                run = fragment;
                break;
            }
        }
        if (!run.isValid() || run.charFormat().objectType() == QTextFormat::NoObject) {
            // A run without an object is skipped whole; where no run covers the index, one step
            // forward keeps the loop moving.
            index = run.isValid() ? run.position() + run.length() : index + 1;
            continue;
        }
        if (document->characterAt(index) == QChar::ObjectReplacementCharacter && m_textView->shouldChangeText()) {
            // The text closes up: the next character is now at this index.
            cursor.setPosition(index);
            cursor.setPosition(index + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            continue;
        }
        // Reached when the view refuses the change or the character is not an object: it stays,
        // and the index must advance or the loop would never end.
        ++index;
    }
    cursor.endEditBlock();
}
