/*
 * Shows one ready-made preview as one of four stacked pages, with a spinner above them and an
 * image information line below. Data comes in through setContent, which keeps a copy, blanks the
 * widgets and picks the page by the content's kind; clear is the same call with empty content. A
 * resize scales the picture again from the kept copy. The spinner is independent of the page:
 * setContent leaves it alone, so the caller has to end the busy state itself.
 */
#include "app/quickview/MivFilePreview.h"

#include "app/quickview/MivImageResolution.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 128;
const QSize kSmallestPreview(256, 256);

} // namespace

MivFilePreview::MivFilePreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("quickViewPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);

    m_spinner = new QProgressBar(this);
    m_spinner->setObjectName(QStringLiteral("quickViewPanelSpinner"));
    // An equal minimum and maximum of 0 turns the bar into a moving busy indicator, as no progress
    // is known.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedHeight(6);
    m_spinner->hide();
    column->addWidget(m_spinner);

    m_pages = new QStackedWidget(this);
    m_empty = new QWidget(m_pages);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_pages->addWidget(m_empty);

    m_picture = new QLabel(m_pages);
    m_picture->setObjectName(QStringLiteral("picture"));
    m_picture->setAlignment(Qt::AlignCenter);
    // A label otherwise asks for the size of its pixmap, so a large picture would keep the panel
    // from being made smaller. Here the picture is fitted to the label instead.
    m_picture->setMinimumSize(1, 1);
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_pages->addWidget(m_picture);

    m_text = new QPlainTextEdit(m_pages);
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setReadOnly(true);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pages->addWidget(m_text);

    m_info = new QWidget(m_pages);
    m_info->setObjectName(QStringLiteral("info"));
    auto* infoColumn = new QVBoxLayout(m_info);
    infoColumn->addStretch(1);
    m_infoIcon = new QLabel(m_info);
    m_infoIcon->setAlignment(Qt::AlignCenter);
    infoColumn->addWidget(m_infoIcon);
    m_infoName = new QLabel(m_info);
    m_infoName->setObjectName(QStringLiteral("infoName"));
    m_infoName->setAlignment(Qt::AlignCenter);
    m_infoName->setWordWrap(true);
    QFont bold = m_infoName->font();
    bold.setBold(true);
    m_infoName->setFont(bold);
    infoColumn->addWidget(m_infoName);
    m_infoDetails = new QLabel(m_info);
    m_infoDetails->setObjectName(QStringLiteral("infoDetails"));
    m_infoDetails->setAlignment(Qt::AlignCenter);
    m_infoDetails->setWordWrap(true);
    infoColumn->addWidget(m_infoDetails);
    infoColumn->addStretch(1);
    m_pages->addWidget(m_info);
    column->addWidget(m_pages, 1);

    m_imageInfoPanel = new QWidget(this);
    m_imageInfoPanel->setObjectName(QStringLiteral("imageInfoPanel"));
    auto* line = new QHBoxLayout(m_imageInfoPanel);
    line->setContentsMargins(0, 0, 0, 0);
    m_resolutionInfo = new QLabel(m_imageInfoPanel);
    m_resolutionInfo->setObjectName(QStringLiteral("resolutionInfo"));
    m_resolutionDpiInfo = new QLabel(m_imageInfoPanel);
    m_resolutionDpiInfo->setObjectName(QStringLiteral("resolutionDpiInfo"));
    line->addWidget(m_resolutionInfo);
    line->addStretch(1);
    line->addWidget(m_resolutionDpiInfo);
    m_imageInfoPanel->hide();
    column->addWidget(m_imageInfoPanel);
    // Comes last because setContent touches the pages, labels and image line made above.
    clear();
}

void MivFilePreview::clear()
{
    setContent(MivFilePreviewContent());
}

void MivFilePreview::setContent(const MivFilePreviewContent& content)
{
    m_content = content;
    // The image line, picture and text go blank first, so each case below fills in just what its
    // kind needs.
    m_imageInfoPanel->hide();
    m_resolutionInfo->clear();
    m_resolutionDpiInfo->clear();
    m_picture->clear();
    m_text->clear();
    switch (content.kind) {
    case MivFilePreviewContent::Kind::None:
        m_pages->setCurrentWidget(m_empty);
        break;
    case MivFilePreviewContent::Kind::Image:
        m_resolutionInfo->setText(MivImageResolution::sizeLine(content.pixelSize.width(), content.pixelSize.height()));
        m_resolutionDpiInfo->setText(MivImageResolution::dpiLine(content.dotsPerInch));
        m_imageInfoPanel->show();
        [[fallthrough]];
    case MivFilePreviewContent::Kind::Pdf:
        m_pages->setCurrentWidget(m_picture);
        showPicture();
        break;
    case MivFilePreviewContent::Kind::Text:
        m_text->setPlainText(content.text);
        m_pages->setCurrentWidget(m_text);
        break;
    case MivFilePreviewContent::Kind::Info: {
        QIcon icon = QIcon::fromTheme(content.iconName);
        // A theme may lack an icon for the exact type; the generic name is tried next, then the
        // plain text icon.
        if (icon.isNull())
            icon = QIcon::fromTheme(content.genericIconName, QIcon::fromTheme(QStringLiteral("text-x-generic")));
        m_infoIcon->setPixmap(icon.pixmap(kIconSize, kIconSize));
        m_infoName->setText(content.name);
        m_infoDetails->setText(content.details.join(QLatin1Char('\n')));
        m_pages->setCurrentWidget(m_info);
        break;
    }
    }
}

void MivFilePreview::showPicture()
{
    // setContent has already cleared the label, so a null image leaves the page blank.
    if (m_content.image.isNull())
        return;
    // Starts from the full image each time: scaling the shown pixmap again would lose detail with
    // every resize. A 1000 x 500 image in a 400 x 400 area becomes 400 x 200.
    QPixmap pixmap = QPixmap::fromImage(m_content.image);
    const QSize area = m_picture->size();
    // Shrunk to the area, never blown up past the picture made.
    if (area.isValid() && (pixmap.width() > area.width() || pixmap.height() > area.height()))
        pixmap = pixmap.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_picture->setPixmap(pixmap);
}

void MivFilePreview::setBusy(bool busy)
{
    m_spinner->setVisible(busy);
}

bool MivFilePreview::isBusy() const
{
    // Asks for the spinner's own hidden flag; isVisible would also be false whenever the window
    // around it is hidden.
    return !m_spinner->isHidden();
}

QSize MivFilePreview::previewSize() const
{
    // Each dimension is raised on its own: pages of 100 x 300 give 256 x 300, so a collapsed panel
    // still gets a usable picture.
    return m_pages->size().expandedTo(kSmallestPreview);
}

QString MivFilePreview::currentPage() const
{
    return m_pages->currentWidget()->objectName();
}

void MivFilePreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The other pages lay themselves out; only the picture has to be scaled anew.
    if (m_pages->currentWidget() == m_picture)
        showPicture();
}
