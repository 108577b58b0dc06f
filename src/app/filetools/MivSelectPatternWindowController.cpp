/*
 * Runs a modal sheet that asks for a name pattern and hands the answer to a panel as a control
 * key. loadWindow creates the widgets, didBuildControls then fills them from the settings, and OK
 * has to pass validate. processResult stores what the fields hold and, after OK, sends it to the
 * panel. The field pointers are used without a null check, so loadWindow must have run before
 * state is loaded, saved, validated or processed.
 */
#include "app/filetools/MivSelectPatternWindowController.h"

#include "app/panel/MivFilesTableControlKeys.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "platform/Error.h"
#include "platform/RegularExpression.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

const QString MivSelectPatternWindowController::kPatternKey = QStringLiteral("select_files_pattern");
const QString MivSelectPatternWindowController::kRegexpKey = QStringLiteral("select_files_pattern_regexp");

// Every action type but kActionUnmark means select, so a value such as 7 marks rows too.
MivSelectPatternWindowController::MivSelectPatternWindowController(int actionType, QObject* parent)
    : MivModalWindowController(parent), m_select(actionType != kActionUnmark)
{
}

MivSelectPatternWindowController::~MivSelectPatternWindowController() = default;

void MivSelectPatternWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(m_select ? tr("Select Files") : tr("Unselect Files"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("Name pattern:"), window));

    m_patternField = new QLineEdit(window);
    m_patternField->setObjectName(QStringLiteral("patternField"));
    m_patternField->setPlaceholderText(QStringLiteral("*.*"));
    layout->addWidget(m_patternField);

    m_regexpField = new QCheckBox(tr("Regular expression"), window);
    m_regexpField->setObjectName(QStringLiteral("regexpField"));
    layout->addWidget(m_regexpField);

    m_errorLabel = new QLabel(window);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setWordWrap(true);
    // Hidden so that the layout keeps no room for it; validate fills and shows it once an
    // expression fails to compile.
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &MivSelectPatternWindowController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivSelectPatternWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivSelectPatternWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    // Needs the widgets, so it cannot run before loadWindow has made them.
    loadState();
}

void MivSelectPatternWindowController::loadState()
{
    const std::shared_ptr<MivContext> settings = MivContext::context();
    if (!settings)
        return;
    const QVariantMap store = settings->dict();
    // A key never stored gives an invalid variant and leaves the field as built, with its
    // placeholder showing. A stored empty text is valid and is set.
    if (const QVariant pattern = store.value(kPatternKey); pattern.isValid())
        m_patternField->setText(pattern.toString());
    // saveState writes the box as 1 or 0; any number but 0 checks it here.
    if (const QVariant regexp = store.value(kRegexpKey); regexp.isValid())
        m_regexpField->setChecked(regexp.toLongLong() != 0);
    // With the old pattern selected, the first key typed replaces it.
    m_patternField->selectAll();
}

void MivSelectPatternWindowController::saveState()
{
    const std::shared_ptr<MivContext> settings = MivContext::context();
    if (!settings)
        return;
    settings->setDictObject(m_patternField->text(), kPatternKey);
    settings->setDictObject(qint64(m_regexpField->isChecked() ? 1 : 0), kRegexpKey);
}

void MivSelectPatternWindowController::performOnSheetForWindow(QWidget* window)
{
    showModalSheetForWindow(window, {});
}

bool MivSelectPatternWindowController::validate()
{
    // A wildcard pattern is not checked at all, so an empty one passes as well.
    if (!m_regexpField->isChecked())
        return true;
    plat::Error error;
    // Compiled only to learn whether it is valid; the panel gets the text, not this object.
    const plat::RegularExpression expression(m_patternField->text(), plat::RegularExpression::NoOptions, &error);
    if (expression.isValid())
        return true;
    // The sheet stays open for the user to mend the expression.
    m_errorLabel->setText(error.localizedDescription());
    m_errorLabel->show();
    return false;
}

void MivSelectPatternWindowController::processResult(int response)
{
    // What was typed is kept also when the user cancels.
    saveState();
    if (response != kResponseStop)
        return;
    // The locked pointer also keeps the panel alive until processControlKey returns.
    const auto panel = m_controller.lock();
    if (!panel)
        return;
    const QString key = QString::fromLatin1(m_select ? FilesTableControlKeySelectByPattern
                                                     : FilesTableControlKeyUnselectByPattern);
    // The panel gets the box as a bool, while the settings hold it as an integer.
    panel->processControlKey(key, {{QStringLiteral("pattern"), m_patternField->text()},
                                   {QStringLiteral("regexp"), m_regexpField->isChecked()}});
}
