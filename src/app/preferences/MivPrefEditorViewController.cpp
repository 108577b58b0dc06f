#include "app/preferences/MivPrefEditorViewController.h"

#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivEncodingWindowController.h"
#include "app/editor/MivFileContentController.h"
#include "app/preferences/MivExtEditorsModel.h"
#include "app/preferences/MivPreferencePaneImage.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/NotificationBus.h"
#include "platform/PathString.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

struct ChooserSlot
{
    plat::Mutex mutex;
    MivPrefEditorViewController::AppFileChooser chooser MIV_GUARDED_BY(mutex);
};

ChooserSlot& chooserSlot()
{
    static auto* slot = new ChooserSlot();
    return *slot;
}

// A window-modal open panel for one file (a program or a desktop entry);
// it answers when it closes, so the GUI thread never waits in it.
void chooseWithFileDialog(QWidget* parent, const QString& start, std::function<void(const QString&)> done)
{
    auto* dialog = new QFileDialog(parent, QObject::tr("Choose an application"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!start.isEmpty()) {
        dialog->setDirectory(plat::PathString::deletingLastPathComponent(start));
        dialog->selectFile(start);
    }
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& path) {
        *answered = true;
        done(path);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
        if (!*answered)
            done(QString());
    });
    dialog->open();
}

MivPrefEditorViewController::AppFileChooser currentChooser()
{
    ChooserSlot& slot = chooserSlot();
    plat::MutexLock lock(slot.mutex);
    return slot.chooser ? slot.chooser : MivPrefEditorViewController::AppFileChooser(&chooseWithFileDialog);
}

} // namespace

MivPrefEditorViewController::AppFileChooser MivPrefEditorViewController::setAppFileChooser(AppFileChooser chooser)
{
    ChooserSlot& slot = chooserSlot();
    plat::MutexLock lock(slot.mutex);
    AppFileChooser previous = std::move(slot.chooser);
    slot.chooser = std::move(chooser);
    return previous;
}

MivPrefEditorViewController::MivPrefEditorViewController(QWidget* parent)
    : QWidget(parent)
    , m_controller(new MivEncodingWindowController(this))
{
    setObjectName(viewIdentifier());
    build();
    // Only this pane's pop-ups: the viewer's, the find dialog's and the FTP
    // form's "Other ..." are their owners' to answer.
    m_encodingPanelObserver = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksEncodingSelectionPanelShowNotification), nullptr,
        [this](const plat::Notification& notification) { showEncodingSelectionPanel(notification); });
    didBuildControls();
}

MivPrefEditorViewController::~MivPrefEditorViewController() = default;

QIcon MivPrefEditorViewController::toolbarItemImage() const
{
    return mivPreferencePaneImage(QStringLiteral("text.cursor"));
}

void MivPrefEditorViewController::build()
{
    auto* outer = new QVBoxLayout(this);

    const auto programRow = [this](QGroupBox* group, const QString& optionTitle, const char* optionName,
                                   const char* fieldName, const char* buttonName, QCheckBox*& option, QLineEdit*& field,
                                   QPushButton*& button) {
        auto* rows = new QVBoxLayout(group);
        option = new QCheckBox(optionTitle, this);
        option->setObjectName(QLatin1String(optionName));
        rows->addWidget(option);
        auto* line = new QHBoxLayout;
        field = new QLineEdit(this);
        field->setObjectName(QLatin1String(fieldName));
        field->setReadOnly(true);
        button = new QPushButton(tr("Choose..."), this);
        button->setObjectName(QLatin1String(buttonName));
        line->addWidget(field, 1);
        line->addWidget(button);
        rows->addLayout(line);
    };
    auto* viewer = new QGroupBox(tr("Viewer"), this);
    programRow(viewer, tr("View files with this application:"), "extViewOptionButton", "extViewField", "extViewButton",
               m_extViewOptionButton, m_extViewField, m_extViewButton);
    outer->addWidget(viewer);
    auto* editor = new QGroupBox(tr("Editor"), this);
    programRow(editor, tr("Edit files with this application:"), "extEditorOptionButton", "extEditorField",
               "extEditorButton", m_extEditorOptionButton, m_extEditorField, m_extEditorButton);
    outer->addWidget(editor);

    auto* byExtension = new QGroupBox(tr("Applications by file extension"), this);
    auto* tableRows = new QVBoxLayout(byExtension);
    m_extTable = new MivExtEditorsModel(this);
    m_dataTable = new QTableView(this);
    m_dataTable->setObjectName(QStringLiteral("dataTable"));
    m_extTable->setUpTable(m_dataTable);
    m_dataTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                 | QAbstractItemView::EditKeyPressed);
    QHeaderView* header = m_dataTable->horizontalHeader();
    header->setSectionResizeMode(MivExtEditorsModel::ExtensionsColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(MivExtEditorsModel::ViewColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(MivExtEditorsModel::EditColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(MivExtEditorsModel::ApplicationColumn, QHeaderView::Stretch);
    m_dataTable->setColumnWidth(MivExtEditorsModel::ExtensionsColumn, 140);
    m_dataTable->setMinimumSize(520, 160);
    tableRows->addWidget(m_dataTable);
    auto* tableButtons = new QHBoxLayout;
    m_addExtButton = new QPushButton(QStringLiteral("+"), this);
    m_addExtButton->setObjectName(QStringLiteral("addExtButton"));
    m_addExtButton->setToolTip(tr("Add an application"));
    m_deleteExtButton = new QPushButton(QStringLiteral("-"), this);
    m_deleteExtButton->setObjectName(QStringLiteral("deleteExtButton"));
    m_deleteExtButton->setToolTip(tr("Remove the selected rows"));
    tableButtons->addWidget(m_addExtButton);
    tableButtons->addWidget(m_deleteExtButton);
    tableButtons->addStretch(1);
    tableRows->addLayout(tableButtons);
    outer->addWidget(byExtension, 1);

    auto* text = new QGroupBox(tr("Built-in viewer and editor"), this);
    auto* form = new QFormLayout(text);
    auto* fontLine = new QHBoxLayout;
    m_fontPreview = new QLineEdit(this);
    m_fontPreview->setObjectName(QStringLiteral("fontPreview"));
    m_fontPreview->setReadOnly(true);
    m_fontPreview->setMinimumWidth(260);
    auto* fontButton = new QPushButton(tr("Select..."), this);
    fontButton->setObjectName(QStringLiteral("fontButton"));
    fontLine->addWidget(m_fontPreview, 1);
    fontLine->addWidget(fontButton);
    form->addRow(tr("Font:"), fontLine);
    m_cannotGuessEncoding = new MivEncodingComboCell(this);
    m_cannotGuessEncoding->setObjectName(QStringLiteral("cannotGuessEncoding"));
    form->addRow(tr("Encoding when it cannot be detected:"), m_cannotGuessEncoding);
    m_createdFileEncoding = new MivEncodingComboCell(this);
    m_createdFileEncoding->setObjectName(QStringLiteral("createdFileEncoding"));
    form->addRow(tr("Encoding of new files:"), m_createdFileEncoding);
    // Open viewers and editors follow at once.
    m_tabWidth = new QSpinBox(this);
    m_tabWidth->setObjectName(QStringLiteral("tabWidth"));
    m_tabWidth->setRange(0, int(MivFileContentController::kMaxTabWidth));
    m_tabWidth->setSpecialValueText(tr("Standard"));
    m_tabWidth->setSuffix(tr(" spaces"));
    m_tabWidth->setValue(int(MivFileContentController::tabWidthDefault()));
    connect(m_tabWidth, &QSpinBox::valueChanged, this,
            [](int spaces) { MivFileContentController::setTabWidthDefault(spaces); });
    form->addRow(tr("Tab width:"), m_tabWidth);
    m_largeFileEditSize = new QSpinBox(this);
    m_largeFileEditSize->setObjectName(QStringLiteral("largeFileEditSize"));
    m_largeFileEditSize->setRange(1, int(MivFileContentController::kLargeFileEditSizeMost));
    m_largeFileEditSize->setSuffix(tr(" MiB"));
    m_largeFileEditSize->setToolTip(tr("Editing a larger file asks first: it is loaded whole."));
    m_largeFileEditSize->setValue(int(MivFileContentController::largeFileEditBytes() / (1024 * 1024)));
    connect(m_largeFileEditSize, &QSpinBox::valueChanged, this, [](int mebibytes) {
        if (const auto context = MivContext::context())
            context->setLargeFileEditSize(mebibytes);
    });
    form->addRow(tr("Ask before editing files larger than:"), m_largeFileEditSize);
    outer->addWidget(text);

    connect(m_extViewOptionButton, &QCheckBox::clicked, this, [](bool on) {
        if (const auto context = MivContext::context())
            context->setExtViewOption(on ? 1 : 0);
    });
    connect(m_extEditorOptionButton, &QCheckBox::clicked, this, [](bool on) {
        if (const auto context = MivContext::context())
            context->setExtEditorOption(on ? 1 : 0);
    });
    connect(m_extViewButton, &QPushButton::clicked, this, [this] {
        QPointer<MivPrefEditorViewController> self(this);
        currentChooser()(window(), m_extViewField->text(), [self](const QString& path) {
            if (self && !path.isEmpty())
                self->setSelectedViewPath(path);
        });
    });
    connect(m_extEditorButton, &QPushButton::clicked, this, [this] {
        QPointer<MivPrefEditorViewController> self(this);
        currentChooser()(window(), m_extEditorField->text(), [self](const QString& path) {
            if (self && !path.isEmpty())
                self->setSelectedPath(path);
        });
    });
    connect(m_addExtButton, &QPushButton::clicked, this, [this] { addExtEditorConfig(); });
    connect(m_deleteExtButton, &QPushButton::clicked, this, [this] { deleteExtEditorConfig(); });
    connect(m_extTable, &MivExtEditorsModel::rowsChanged, this, [this] { storeExtEditors(); });
    connect(m_dataTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(); });
    // The program is chosen, never typed.
    connect(m_dataTable, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() == MivExtEditorsModel::ApplicationColumn)
            chooseApplicationForRow(index.row());
    });
    connect(fontButton, &QPushButton::clicked, this, [this] { fontSelectAction(); });
    connect(m_cannotGuessEncoding, &QComboBox::activated, this,
            [this](int index) { encodingPicked(m_cannotGuessEncoding, index); });
    connect(m_createdFileEncoding, &QComboBox::activated, this,
            [this](int index) { encodingPicked(m_createdFileEncoding, index); });
}

void MivPrefEditorViewController::didBuildControls()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    m_extTable->setRows(context->extEditors().toList());
    updateFont();
    m_deleteExtButton->setEnabled(false);
    m_createdFileEncoding->setupEncoding(context->newFileEncoding(), false);
    m_cannotGuessEncoding->setupEncoding(context->cannotGuessEncoding(), false);
    m_extEditorOptionButton->setChecked(context->extEditorOption() == 1);
    m_extEditorField->setText(context->extEditorPath());
    m_extViewOptionButton->setChecked(context->extViewOption() == 1);
    m_extViewField->setText(context->extViewPath());
}

void MivPrefEditorViewController::viewDidAppear()
{
    MIV_LOG_DEBUG(QStringLiteral("View did appear: %1").arg(viewIdentifier()));
}

void MivPrefEditorViewController::setSelectedPath(const QString& path)
{
    m_extEditorField->setText(path);
    if (const auto context = MivContext::context())
        context->setExtEditorPath(path);
}

void MivPrefEditorViewController::setSelectedViewPath(const QString& path)
{
    m_extViewField->setText(path);
    if (const auto context = MivContext::context())
        context->setExtViewPath(path);
}

void MivPrefEditorViewController::updateFont()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    const QString name = context->editorFontName();
    bool ok = false;
    double size = context->editorFontSize().toDouble(&ok);
    // A size that is no positive number counts as none.
    if (!ok || !(size > 0))
        size = kDefaultFontSize;
    const bool installed = !name.isEmpty() && QFontDatabase::families().contains(name, Qt::CaseInsensitive);
    m_font.reset();
    if (installed) {
        QFont font(name);
        font.setPointSizeF(size);
        m_font = font;
    }
    const double previewSize = std::clamp(size, kMinPreviewSize, kMaxPreviewSize);
    QFont preview = installed ? QFont(name) : QApplication::font("QMenu");
    preview.setPointSizeF(previewSize);
    m_fontPreview->setFont(preview);
    // The name the settings hold, found or not, so a missing font shows
    // which one is missing.
    m_fontPreview->setText(QStringLiteral("%1 - %2").arg(name).arg(size, 0, 'f', 1));
    // The start of the name shows when the text is wider than the field.
    m_fontPreview->setCursorPosition(0);
    m_fontPreview->update();
}

void MivPrefEditorViewController::fontSelectAction()
{
    updateFont();
    if (!m_fontPanel) {
        m_fontPanel = new QFontDialog(this);
        m_fontPanel->setObjectName(QStringLiteral("fontPanel"));
        m_fontPanel->setOption(QFontDialog::DontUseNativeDialog);
        m_fontPanel->setWindowModality(Qt::NonModal);
        connect(m_fontPanel, &QFontDialog::fontSelected, this, [this](const QFont& font) { changeDefaultFont(font); });
    }
    m_fontPanel->setCurrentFont(m_font ? *m_font : m_fontPreview->font());
    m_fontPanel->show();
    m_fontPanel->raise();
    m_fontPanel->activateWindow();
}

void MivPrefEditorViewController::changeDefaultFont(const QFont& font)
{
    if (const auto context = MivContext::context()) {
        context->setEditorFontName(font.family());
        context->setEditorFontSize(QVariant(double(font.pointSizeF())));
    }
    updateFont();
}

void MivPrefEditorViewController::addExtEditorConfig()
{
    QPointer<MivPrefEditorViewController> self(this);
    currentChooser()(window(), QString(), [self](const QString& path) {
        if (!self || path.isEmpty())
            return;
        self->m_extTable->appendRow(path);
        self->storeExtEditors();
    });
}

void MivPrefEditorViewController::deleteExtEditorConfig()
{
    QList<int> rows;
    for (const QModelIndex& index : m_dataTable->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    m_extTable->removeRowsAt(rows);
    storeExtEditors();
}

void MivPrefEditorViewController::chooseApplicationForRow(int row)
{
    if (row < 0 || row >= m_extTable->rowCount())
        return;
    QPointer<MivPrefEditorViewController> self(this);
    // The row is found again by its place when the answer comes; the table
    // cannot change meanwhile, as the panel is modal to this window.
    currentChooser()(window(), m_extTable->appPath(row), [self, row](const QString& path) {
        if (self && !path.isEmpty())
            self->m_extTable->setAppPath(row, path);
    });
}

void MivPrefEditorViewController::storeExtEditors()
{
    if (const auto context = MivContext::context())
        context->setExtEditors(m_extTable->rows());
}

void MivPrefEditorViewController::selectionChanged()
{
    m_deleteExtButton->setEnabled(!m_dataTable->selectionModel()->selectedRows().isEmpty());
}

void MivPrefEditorViewController::encodingPicked(MivEncodingComboCell* cell, int index)
{
    // "Other ..." and the separator carry no encoding: they change nothing.
    const QVariant value = cell->itemData(index);
    if (!value.isValid())
        return;
    const auto context = MivContext::context();
    if (!context)
        return;
    if (cell == m_cannotGuessEncoding)
        context->setCannotGuessEncoding(value.value<quint64>());
    else
        context->setNewFileEncoding(value.value<quint64>());
}

void MivPrefEditorViewController::showEncodingSelectionPanel(const plat::Notification& notification)
{
    MivEncodingComboCell* cell = nullptr;
    if (notification.object == m_createdFileEncoding)
        cell = m_createdFileEncoding;
    else if (notification.object == m_cannotGuessEncoding)
        cell = m_cannotGuessEncoding;
    if (!cell)
        return;
    m_controller->showPanel(cell->selectedEncoding(), window(), this, cell);
}

void MivPrefEditorViewController::didEncodingSelected(const QVariantMap& selected, QObject* sender)
{
    auto* cell = sender == m_createdFileEncoding || sender == m_cannotGuessEncoding
                     ? static_cast<MivEncodingComboCell*>(sender)
                     : nullptr;
    const QVariant value = selected.value(QStringLiteral("Value"));
    if (!cell || !value.isValid())
        return;
    const quint64 encoding =
        value.typeId() == QMetaType::ULongLong ? value.value<quint64>() : quint64(value.toLongLong());
    // Shown, not stored: picking it from the pop-up stores it.
    cell->setupEncoding(encoding, false);
}
