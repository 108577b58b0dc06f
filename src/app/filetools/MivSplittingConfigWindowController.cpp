/*
 * Runs the sheet that asks for the size of the parts and the target folder of a split. The number,
 * its unit and the folder live in members, so they can be set before the window exists; loadWindow
 * builds the widgets and didBuildControls copies the members into them. From then on, edits in the
 * text field, the stepper and the unit box flow back into the members and the widgets are kept in
 * step. On OK, validate turns down a size that is no use or gives too many parts.
 */
#include "app/filetools/MivSplittingConfigWindowController.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivFileData.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/controls/MivNumericTextField.h"
#include "app/controls/MivStepper.h"
#include "platform/Path.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

MivSplittingConfigWindowController::MivSplittingConfigWindowController(const MivFileDataPtr& folder, QObject* parent)
    : MivModalWindowController(parent)
{
    // Any other folder leaves m_context empty, and didBuildControls then disables the path field
    // and its button.
    if (folder && folder->isLocalFile()) {
        // An item that has a URL of its own supplies it; for others the URL is made from the real
        // path.
        const auto* addressed = dynamic_cast<const IMivUrlFile*>(folder.get());
        m_context = addressed ? addressed->realURL() : plat::Path::toFileQUrl(folder->realPath());
    }
}

MivNumericTextField* MivSplittingConfigWindowController::bytesNumber() const { return m_bytesNumber; }
QComboBox* MivSplittingConfigWindowController::bytesFiled() const { return m_bytesFiled; }
QLineEdit* MivSplittingConfigWindowController::pathField() const { return m_pathField; }

// The unit is the index in the unit box, each step a factor of 1024: 5 with unit 2 is 5 << 20, or
// 5242880 bytes. Bad input and overflow give 0, which refusal reports as an incorrect size.
qint64 MivSplittingConfigWindowController::sizeValueOf(qint64 units, int unit)
{
    if (units <= 0 || unit < 0 || unit > 3)
        return 0;
    const int shift = 10 * unit;
    // Compares with the limit shifted down, since shifting units up first could overflow. For GB
    // the largest number that passes is 8589934591; one more would be 2^63.
    if (units > (std::numeric_limits<qint64>::max() >> shift))
        return 0;
    return units << shift;
}

// Returns the message and its explanation, or two empty strings when the size is acceptable.
std::pair<QString, QString> MivSplittingConfigWindowController::refusal(qint64 dataSize, qint64 sizeValue)
{
    if (sizeValue <= 0)
        return {tr("Incorrect single file size value entered"),
                tr("Entered single file size for splitting s incorrect")};
    // Divided as doubles to keep the fraction: a quotient of 999.2 needs a 1000th part and is
    // refused, where integer division would cut it to 999. A data size of 0 or less skips this
    // test.
    if (dataSize > 0 && double(dataSize) / double(sizeValue) > double(kMaxParts))
        return {tr("Too many parts !"), tr("Too many parts - maximum 999 parts is allowed")};
    return {};
}

void MivSplittingConfigWindowController::setContext(const QUrl& context)
{
    m_context = context;
    // Before the window is built there is no field yet; didBuildControls shows the stored folder
    // later.
    if (m_pathField)
        m_pathField->setText(plat::Path::fromFileUrl(context));
}

void MivSplittingConfigWindowController::setSizert(qint64 sizert)
{
    m_sizert = sizert;
    if (m_bytesStepper)
        m_bytesStepper->setValue(sizert);
    // A text that already shows the number is left alone. Setting a different one emits
    // textChanged and so runs numberEdited, which stores the same number again.
    if (m_bytesNumber && m_bytesNumber->text() != QString::number(sizert))
        m_bytesNumber->setText(QString::number(sizert));
}

// Called by numberEdited when the field has been emptied. Setting the stored number again writes
// it back into the field, so after clearing a 12 the field shows 12.
void MivSplittingConfigWindowController::setNilValueForKey(const QString& key)
{
    // The number stays as it was.
    if (key == QLatin1String("sizert"))
        setSizert(m_sizert);
}

void MivSplittingConfigWindowController::setUnit(int unit)
{
    // Held within the four entries of the unit box, which sizeValueOf also requires.
    m_unit = qBound(0, unit, 3);
    if (m_bytesFiled && m_bytesFiled->currentIndex() != m_unit)
        m_bytesFiled->setCurrentIndex(m_unit);
}

void MivSplittingConfigWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Split File"));
    auto* layout = new QVBoxLayout(window);
    auto* folderRow = new QHBoxLayout();
    folderRow->addWidget(new QLabel(tr("Target folder:"), window));
    m_pathField = new QLineEdit(window);
    m_pathField->setObjectName(QStringLiteral("pathField"));
    // The path changes through setContext, not by typing, so the field shows the folder held in
    // m_context.
    m_pathField->setReadOnly(true);
    m_pathField->setMinimumWidth(320);
    folderRow->addWidget(m_pathField, 1);
    m_selectFolderButton = new QPushButton(tr("Choose…"), window);
    m_selectFolderButton->setObjectName(QStringLiteral("selectFolderButton"));
    // In a dialog an auto-default button with the focus would take the Enter key from OK.
    m_selectFolderButton->setAutoDefault(false);
    connect(m_selectFolderButton, &QPushButton::clicked, this, &MivSplittingConfigWindowController::selectPath);
    folderRow->addWidget(m_selectFolderButton);
    layout->addLayout(folderRow);

    auto* sizeRow = new QHBoxLayout();
    sizeRow->addWidget(new QLabel(tr("Part size:"), window));
    m_bytesNumber = new MivNumericTextField(window);
    m_bytesNumber->setObjectName(QStringLiteral("bytesNumber"));
    // Eighteen digits always fit a 64-bit number.
    m_bytesNumber->setMaxDigits(18);
    m_bytesNumber->setDefaultString(QStringLiteral("1"));
    // textChanged, unlike textEdited, also fires when the program sets the text, so numberEdited
    // runs for those changes too.
    connect(m_bytesNumber, &QLineEdit::textChanged, this, &MivSplittingConfigWindowController::numberEdited);
    sizeRow->addWidget(m_bytesNumber, 1);
    m_bytesStepper = new MivStepper(window);
    m_bytesStepper->setObjectName(QStringLiteral("bytesStepper"));
    // The upper end is the largest number of eighteen digits, the most the text field takes.
    m_bytesStepper->setRange(1, 999999999999999999LL);
    m_bytesStepper->setValue(m_sizert);
    connect(m_bytesStepper, &MivStepper::stepped, this, &MivSplittingConfigWindowController::setSizert);
    sizeRow->addWidget(m_bytesStepper);
    m_bytesFiled = new QComboBox(window);
    m_bytesFiled->setObjectName(QStringLiteral("bytesFiled"));
    m_bytesFiled->addItems({tr("bytes"), tr("KB"), tr("MB"), tr("GB")});
    // Only the member is stored, as the box already shows the choice. An index of -1, which means
    // no current entry, becomes 0.
    connect(m_bytesFiled, &QComboBox::currentIndexChanged, this, [this](int index) { m_unit = qBound(0, index, 3); });
    sizeRow->addWidget(m_bytesFiled);
    layout->addLayout(sizeRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &MivSplittingConfigWindowController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivSplittingConfigWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivSplittingConfigWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    // The signals are connected by now, so these calls run the change handlers, which store the
    // same values back.
    m_bytesNumber->setText(QString::number(m_sizert));
    m_bytesFiled->setCurrentIndex(m_unit);
    // Without a local folder the path stays blank and the chooser cannot be opened.
    const bool local = m_context.isValid() && m_context.scheme() == QLatin1String("file");
    m_pathField->setText(local ? plat::Path::fromFileUrl(m_context) : QString());
    m_pathField->setEnabled(local);
    m_selectFolderButton->setEnabled(local);
    // The number is what the user came to type.
    m_bytesNumber->setFocus();
    m_bytesNumber->selectAll();
}

void MivSplittingConfigWindowController::numberEdited()
{
    const QString text = m_bytesNumber->text();
    if (text.isEmpty()) {
        setNilValueForKey(QStringLiteral("sizert"));
        return;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Nothing below 1.
    if (ok && value >= 1) {
        // Unlike setSizert, this leaves the text as typed and lets only the member and the stepper
        // follow.
        m_sizert = value;
        if (m_bytesStepper)
            m_bytesStepper->setValue(value);
    }
}

void MivSplittingConfigWindowController::selectPath()
{
    // The dialog is opened without blocking and deletes itself when closed, so the choice arrives
    // in the lambda after this method has returned. Cancelling emits no fileSelected and keeps the
    // old folder.
    auto* dialog = new QFileDialog(window(), tr("Choose the folder for the parts"), plat::Path::fromFileUrl(m_context));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (path.isEmpty())
            return;
        // Tells a folder the user picked from the one given at the start; setContext by itself
        // does not set it.
        m_folderChanged = true;
        setContext(plat::Path::toFileQUrl(path));
    });
    dialog->open();
}

bool MivSplittingConfigWindowController::validate()
{
    // An empty message stands for no objection, so the explanation is shown only along with a
    // message.
    const auto [message, info] = refusal(m_dataSize, sizeValue());
    if (message.isEmpty())
        return true;
    MivAlertUtils::showWarningMessage(message, info);
    return false;
}
