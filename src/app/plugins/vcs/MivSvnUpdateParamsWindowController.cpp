#include "app/plugins/vcs/MivSvnUpdateParamsWindowController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

MivSvnUpdateParamsWindowController::MivSvnUpdateParamsWindowController(QObject* parent)
    : MivModalWindowController(parent)
{
}

MivSvnUpdateParamsWindowController::~MivSvnUpdateParamsWindowController() = default;

QString MivSvnUpdateParamsWindowController::title() const { return tr("Update"); }

void MivSvnUpdateParamsWindowController::addLeadingRows(QWidget*, QFormLayout*) {}

void MivSvnUpdateParamsWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(title());
    auto* layout = new QVBoxLayout(window);
    auto* form = new QFormLayout;
    addLeadingRows(window, form);

    m_revisionChoice = new QButtonGroup(window);
    auto* newest = new QRadioButton(tr("HEAD revision"), window);
    auto* typed = new QRadioButton(tr("Revision:"), window);
    m_revisionChoice->addButton(newest, kNewestRevision);
    m_revisionChoice->addButton(typed, kTypedRevision);
    newest->setChecked(true);
    m_revisionField = new QLineEdit(window);
    m_revisionField->setObjectName(QStringLiteral("revisionNo"));
    // The log browser that picks a revision is not there yet.
    m_showLog = new QPushButton(tr("Show Log"), window);
    m_showLog->setEnabled(false);
    auto* typedRow = new QHBoxLayout;
    typedRow->addWidget(typed);
    typedRow->addWidget(m_revisionField, 1);
    typedRow->addWidget(m_showLog);
    auto* revision = new QVBoxLayout;
    revision->addWidget(newest);
    revision->addLayout(typedRow);
    form->addRow(tr("Revision"), revision);
    connect(m_revisionChoice, &QButtonGroup::idClicked, this,
            &MivSvnUpdateParamsWindowController::revisionOptionChange);

    m_depthField = new QComboBox(window);
    m_depthField->setObjectName(QStringLiteral("depth"));
    const std::pair<const char*, qint64> depths[] = {{QT_TR_NOOP("Working copy"), kWorkingCopyDepth},
                                                     {QT_TR_NOOP("Empty"), 0},
                                                     {QT_TR_NOOP("Files"), 1},
                                                     {QT_TR_NOOP("Immediates"), 2},
                                                     {QT_TR_NOOP("Infinity"), 3}};
    for (const auto& [name, tag] : depths)
        m_depthField->addItem(tr(name), tag);
    form->addRow(tr("Depth:"), m_depthField);
    m_externalsField = new QCheckBox(tr("Omit externals"), window);
    form->addRow(QString(), m_externalsField);
    m_lastCommitField = new QCheckBox(tr("Set file times to the last commit"), window);
    form->addRow(QString(), m_lastCommitField);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), window);
    auto* ok = new QPushButton(tr("OK"), window);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &MivModalWindowController::cancelAction);
    connect(ok, &QPushButton::clicked, this, &MivSvnUpdateParamsWindowController::doOk);
    revisionOptionChange();
}

void MivSvnUpdateParamsWindowController::setRevisionChoice(int tag)
{
    window();
    if (QAbstractButton* button = m_revisionChoice->button(tag))
        button->setChecked(true);
    revisionOptionChange();
}

int MivSvnUpdateParamsWindowController::revisionChoice() const
{
    return m_revisionChoice ? m_revisionChoice->checkedId() : kNewestRevision;
}

void MivSvnUpdateParamsWindowController::revisionOptionChange()
{
    m_revisionField->setEnabled(revisionChoice() != kNewestRevision);
}

void MivSvnUpdateParamsWindowController::doOk()
{
    window();
    m_externals = m_externalsField->isChecked();
    m_depth = m_depthField->currentData().toLongLong();
    m_lastCommitDate = m_lastCommitField->isChecked();
    fillProperties();
    m_revision = -1;
    if (revisionChoice() == kTypedRevision) {
        bool numeric = false;
        const qint64 typed = m_revisionField->text().trimmed().toLongLong(&numeric);
        if (numeric && typed >= 0)
            m_revision = typed;
    }
    okAction();
}
