/*
 * Splits a folder's context path into segments and shows them as a row of flat buttons.
 * contextUpdated computes the segments and calls rebuild, which replaces the buttons and ends in
 * updateLook. Segments, buttons and layout positions share one index, and the click signals carry
 * that index. Double clicks are told apart by where they land: the event filter takes those on a
 * button, the bar's own handler those beside them.
 */
#include "app/pathbar/MivPathBar.h"

#include "FileData/MivFileData.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QUrl>

QList<MivPathBar::Segment> MivPathBar::segmentsFor(const QString& contextPath)
{
    QString text = contextPath;
    // The longer run goes first: replacing "//" first would turn "///" into "//" and leave a
    // doubled slash.
    text.replace(QStringLiteral("///"), QStringLiteral("/"));
    text.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (text.isEmpty())
        return {};
    QList<Segment> segments;
    QString path;
    // Items write each name of their path percent-encoded, so a name may
    // hold a slash; a file URL is decoded whole.
    bool encodedNames = true;
    if (!text.startsWith(QLatin1Char('/'))) {
        // The doubled slashes after the scheme were folded with the rest.
        const int colon = text.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return {};
        const QString scheme = text.left(colon);
        QString rest = text.mid(colon + 1);
        if (!rest.startsWith(QLatin1Char('/')))
            return {};
        const QUrl url(scheme + QStringLiteral("://") + rest.mid(1), QUrl::TolerantMode);
        if (scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
            // No host survives the folding: what follows is the local path.
            path = QUrl::fromPercentEncoding(rest.toUtf8());
            // A second decoding would damage names: "%2541" in the URL is the name "%41", which
            // would then become "A".
            encodedNames = false;
        } else if (!url.isValid()) {
            return {};
        } else {
            path = url.path();
            const QString prefix = scheme + QStringLiteral("://") + url.authority();
            QString built;
            for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                built += QLatin1Char('/') + part;
                segments.append({part, prefix + built});
            }
            return segments;
        }
    } else {
        path = text;
    }
    segments.append({QStringLiteral("/"), QStringLiteral("/")});
    QString built;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += QLatin1Char('/') + part;
        // Splitting comes before decoding, so "/a%2Fb" gives one segment titled "a/b" whose path
        // stays "/a%2Fb".
        segments.append({encodedNames ? QUrl::fromPercentEncoding(part.toUtf8()) : part, built});
    }
    return segments;
}

MivPathBar::MivPathBar(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("pathBar"));
    m_layout->setContentsMargins(2, 0, 2, 0);
    m_layout->setSpacing(0);
    // The stretch stays last, since rebuild inserts the buttons before it, and so keeps them at
    // the left.
    m_layout->addStretch(1);
    // Ignored lets the panel become narrower than a long path's buttons.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void MivPathBar::setContext(const MivFileDataPtr& item)
{
    m_context = item;
    contextUpdated();
}

void MivPathBar::contextUpdated()
{
    const MivFileDataPtr item = context();
    m_segments = item ? segmentsFor(item->contextPath()) : QList<Segment>();
    rebuild();
}

void MivPathBar::rebuild()
{
    for (QToolButton* button : std::as_const(m_buttons))
        delete button;
    m_buttons.clear();
    for (int i = 0; i < m_segments.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(i + 1 < m_segments.size() ? m_segments.at(i).title + QStringLiteral(" \u203a")
                                                  : m_segments.at(i).title);
        button->setToolTip(m_segments.at(i).path);
        button->setAutoRaise(true);
        // A click must not take the keyboard focus away from the panel's table.
        button->setFocusPolicy(Qt::NoFocus);
        // Mouse events on a button go to the button, so the bar has to watch for double clicks
        // there.
        button->installEventFilter(this);
        connect(button, &QToolButton::clicked, this, [this, i] { Q_EMIT segmentClicked(i); });
        m_layout->insertWidget(i, button);
        m_buttons.append(button);
    }
    updateLook();
}

void MivPathBar::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    updateLook();
}

void MivPathBar::updateLook()
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        QToolButton* button = m_buttons.at(i);
        const bool last = i + 1 == m_buttons.size();
        QFont font = button->font();
        font.setBold(last);
        button->setFont(font);
        // The current folder in the accent colour while the panel has the focus.
        button->setBackgroundRole(last && m_active ? QPalette::Highlight : QPalette::Button);
        button->setForegroundRole(last && m_active ? QPalette::HighlightedText : QPalette::ButtonText);
        button->setAutoFillBackground(last && m_active);
    }
}

void MivPathBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_EMIT editRequested();
    event->accept();
}

bool MivPathBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        // The cast pointer is just compared, not dereferenced; another watched object gives -1 and
        // goes to the base class.
        const int index = m_buttons.indexOf(static_cast<QToolButton*>(watched));
        if (index >= 0) {
            Q_EMIT segmentDoubleClicked(index);
            // Swallowing the event keeps the button from taking it as a second press, which would
            // emit clicked again on release.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
