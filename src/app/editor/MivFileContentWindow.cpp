/*
 * Builds the widgets of a document window once, in the constructor, and connects none of them. Two
 * local helpers put segmented controls and read-only number fields on the toolbar, and the
 * constructor calls them in the order the items stand there. The rest of the program reaches the
 * widgets through the header's accessors.
 */
#include "app/editor/MivFileContentWindow.h"

#include "app/controls/MivSegmentedButtons.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivTextView.h"
#include "app/editor/syntax/MivSyntaxColorController.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QSizePolicy>
#include <QToolBar>

namespace {

// The segments get empty texts, but their number matters, since callers address them by index: 2
// gives indexes 0 and 1, the pair described in the header for finding and saving.
MivSegmentedButtons* addControl(QToolBar* toolbar, const char* name, int segments)
{
    auto* control = new MivSegmentedButtons(toolbar);
    control->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i < segments; ++i)
        control->addSegment(QString());
    toolbar->addWidget(control);
    return control;
}

QLineEdit* addField(QToolBar* toolbar, const QString& label, const char* name)
{
    auto* caption = new QLabel(label, toolbar);
    caption->setContentsMargins(8, 0, 4, 0);
    toolbar->addWidget(caption);
    auto* field = new QLineEdit(QStringLiteral("1"), toolbar);
    field->setObjectName(QString::fromLatin1(name));
    field->setReadOnly(true);
    // Without focus a click or Tab leaves the keyboard in the text, so showing a position does not
    // interrupt typing.
    field->setFocusPolicy(Qt::NoFocus);
    field->setAlignment(Qt::AlignRight);
    // Room for eight digits: line numbers of the largest files that open.
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 12);
    toolbar->addWidget(field);
    return field;
}

} // namespace

MivFileContentWindow::MivFileContentWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // Closing frees the window and its child widgets, so it must be created with new, and a
    // pointer kept elsewhere is invalid after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("MivFileContentWindow"));
    resize(760, 560);

    m_textView = new MivTextView(this);
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setFont(MivSyntaxColorController::textFont());
    m_textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    setCentralWidget(m_textView);

    m_mainToolbar = addToolBar(tr("Document"));
    m_mainToolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_mainToolbar->setMovable(false);
    m_findControl = addControl(m_mainToolbar, "findControl", 2);
    m_mainToolbar->addSeparator();
    m_saveControl = addControl(m_mainToolbar, "saveControl", 2);
    m_mainToolbar->addSeparator();
    m_wordWrapControl = addControl(m_mainToolbar, "wordWrapControl", 1);
    m_lineNoControl = addControl(m_mainToolbar, "lineNoControl", 1);
    m_mainToolbar->addSeparator();

    auto* encodingLabel = new QLabel(tr("Encoding:"), m_mainToolbar);
    encodingLabel->setContentsMargins(6, 0, 4, 0);
    m_mainToolbar->addWidget(encodingLabel);
    m_encodingsPopup = new MivEncodingComboCell(m_mainToolbar, true);
    m_encodingsPopup->setObjectName(QStringLiteral("encodingsPopup"));
    m_encodingsPopup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_mainToolbar->addWidget(m_encodingsPopup);

    // A toolbar has no stretch item, so an empty expanding widget takes the free width and pushes
    // the line and column fields to the far end.
    auto* spacer = new QWidget(m_mainToolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_mainToolbar->addWidget(spacer);
    m_lineField = addField(m_mainToolbar, tr("Line:"), "lineField");
    m_columnField = addField(m_mainToolbar, tr("Column:"), "columnField");
}

MivFileContentWindow::~MivFileContentWindow() = default;
