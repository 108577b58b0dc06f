/*
 * Builds one row that shows a running file operation: an icon, a subject line, a progress bar with
 * two small texts under it, and the Resume and Cancel buttons. The constructor creates and lays
 * out the widgets, then turns button clicks into signals that carry the clicked button; the row
 * itself neither cancels nor resumes anything. Progress goes through setProgressValues, which fits
 * floating-point counts into the bar's int range and works only on the bar it is given.
 */
#include "app/operations/MivFileOperationTableView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QLabel* smallLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    // Two points below the default but never under 7: 8 pt gives 7, not 6. A font sized in pixels
    // reports -1 here and also ends up at 7.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 2.0));
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

MivFileOperationTableView::MivFileOperationTableView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(kIdentifier));
    setFixedHeight(kHeight);

    m_imageField = new QLabel(this);
    m_imageField->setObjectName(QStringLiteral("imageField"));
    m_imageField->setFixedSize(32, 32);
    m_imageField->setAlignment(Qt::AlignCenter);

    m_subject = new QLabel(this);
    m_subject->setObjectName(QStringLiteral("subject"));
    m_subject->setTextInteractionFlags(Qt::NoTextInteraction);
    // A long path must not widen the list: the label gives way.
    m_subject->setMinimumWidth(0);
    m_subject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    // The bar starts out busy, until setProgressValues gives it a real range.
    m_progress->setRange(0, 0);

    m_timeField = smallLabel(this, "timeField");
    m_sizeField = smallLabel(this, "sizeField");
    m_sizeField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_resumeButton = new QPushButton(tr("Resume"), this);
    m_resumeButton->setObjectName(QStringLiteral("resumeButton"));
    m_resumeButton->hide();
    // Without a focus policy, a click on either button leaves the keyboard focus where it was.
    for (QPushButton* button : {m_cancelButton, m_resumeButton})
        button->setFocusPolicy(Qt::NoFocus);

    auto* texts = new QHBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_timeField, 1);
    texts->addWidget(m_sizeField);
    auto* middle = new QVBoxLayout();
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(2);
    middle->addWidget(m_subject);
    middle->addWidget(m_progress);
    middle->addLayout(texts);
    // Passing this installs the layout on the row; the nested layouts get their owner when they
    // are added, so none is deleted by hand.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->addWidget(m_imageField);
    row->addLayout(middle, 1);
    row->addWidget(m_resumeButton);
    row->addWidget(m_cancelButton);

    connect(m_cancelButton, &QPushButton::clicked, this, [this] { Q_EMIT cancelRequested(m_cancelButton); });
    connect(m_resumeButton, &QPushButton::clicked, this, [this] { Q_EMIT resumeRequested(m_resumeButton); });
}

MivFileOperationTableView::~MivFileOperationTableView() = default;

void MivFileOperationTableView::setProgressValues(QProgressBar* bar, bool indeterminate, double value, double total)
{
    if (!bar)
        return;
    if (indeterminate) {
        // A range of 0 to 0 is Qt's animated busy bar.
        bar->setRange(0, 0);
        return;
    }
    constexpr double kMaximum = std::numeric_limits<int>::max();
    // Negated so that a NaN total lands here too, along with zero and negative ones.
    if (!(total > 0)) {
        // Nothing to count yet: an empty bar, not a busy one.
        bar->setRange(0, 1);
        bar->setValue(0);
        return;
    }
    // NaN is caught first because clamp would let it through; a value of 150 out of 100 counts as
    // 100.
    const double done = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, total);
    // Byte counts are 64-bit; the bar counts in int. A total beyond that is
    // shown in proportion.
    const double scale = total > kMaximum ? kMaximum / total : 1.0;
    // For a total of 4294967294 the scale is 0.5 and the maximum 2147483647; a value of 1000000000
    // then shows as 500000000.
    const int maximum = int(std::llround(std::min(total * scale, kMaximum)));
    bar->setRange(0, maximum);
    // Set after the range, since QProgressBar ignores a value outside its current range.
    bar->setValue(int(std::min<long long>(std::llround(done * scale), maximum)));
}
