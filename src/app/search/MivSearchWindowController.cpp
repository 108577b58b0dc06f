/*
 * Builds the find-files dialog, turns its controls into search criteria, shows the records as they
 * arrive and hands the chosen ones back to the caller. loadWindow makes and connects the controls,
 * and didBuildControls then fills them from the settings, which closeData writes back. startSearch
 * checks the input and starts the walk; resultsAdded and searchFinished lead to showArrivedRows
 * and searchEnded. The results model reads m_results in place, so a bulk change to that list goes
 * through the model's reset. Two flags, searching and makingItems, keep a search, a selection and
 * the background making of items from overlapping.
 */
#include "app/search/MivSearchWindowController.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/IMivUrlFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileDataOpener.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/controls/MivHighlightStyle.h"
#include "app/controls/MivNumericTextField.h"
#include "app/controls/MivRowSelection.h"
#include "app/controls/MivStepper.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivEncodingWindowController.h"
#include "app/search/MivSearchResultsModel.h"
#include "app/search/MivSearchTable.h"
#include "app/settings/MivContext.h"
#include "platform/NotificationBus.h"
#include "platform/NotificationToken.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/TaskGuard.h"
#include "platform/TimerSource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace {

constexpr quint64 kDefaultEncoding = 5; // ISO Latin 1
// Bound on the texts kept in the combo box; startSearch drops the oldest ones beyond it, and
// closeData stores what is left.
constexpr qsizetype kHistoryLength = 20;
constexpr int kUtf8Encoding = 4;
// Error code of a start folder that cannot be searched.
constexpr qint64 kBadStartFolder = -23;
constexpr std::chrono::milliseconds kShowInterval{100};

// Each key is read in didBuildControls and written in closeData, so both must keep the same name
// and value type. The text and its expression switch are also written by viewSelectedFile. The
// switches for dates, age, size, duplicates and "Not containing" have no key, so they start
// unchecked in each new dialog.
const QString kEncodingKey = QStringLiteral("search_encoding");
const QString kExclusionsKey = QStringLiteral("search_exclusions");
const QString kHistoryKey = QStringLiteral("search_field.history");
const QString kTextKey = QStringLiteral("search_text");
const QString kPatternKey = QStringLiteral("search_pattern");
const QString kSizertKey = QStringLiteral("search_sizert");
const QString kOldertKey = QStringLiteral("search_oldert");
const QString kDepthKey = QStringLiteral("search_depth");
const QString kBytesFiledKey = QStringLiteral("search_bytesFiled");
const QString kSizeOperationKey = QStringLiteral("search_sizeOperation");
const QString kDaysComboKey = QStringLiteral("search_daysCombo");
const QString kCaseSensitiveKey = QStringLiteral("search_casesensitive");
const QString kNameCaseSensitiveKey = QStringLiteral("search_name_casesensitive");
const QString kRegexpKey = QStringLiteral("search_regexp");
const QString kWholeWordsKey = QStringLiteral("search_wholewords");
const QString kTextRegexpKey = QStringLiteral("search_text_regexp");
const QString kTextToFindCheckKey = QStringLiteral("search_textToFindCheck");
const QString kInArchivesKey = QStringLiteral("search_in_archives");

// The parent owns the box. The object name is taken as Latin-1, so names passed here must stay
// within that set.
QCheckBox* checkBox(const QString& title, const char* name, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// A pop-up whose items carry their tags as data.
QComboBox* tagPopup(const char* name, std::initializer_list<std::pair<int, QString>> items, QWidget* parent)
{
    auto* popup = new QComboBox(parent);
    popup->setObjectName(QString::fromLatin1(name));
    for (const auto& [tag, title] : items)
        popup->addItem(title, tag);
    return popup;
}

// A pop-up with no current item has no data, which converts to tag 0.
int selectedTag(const QComboBox* popup) { return popup->currentData().toInt(); }

// Selects the item that carries a stored tag. A missing setting arrives as an invalid variant,
// which does not convert, and a tag no item carries is not found; both leave the current choice,
// so the default set before this call stands.
void selectTag(QComboBox* popup, const QVariant& tag)
{
    bool ok = false;
    const int wanted = int(tag.toLongLong(&ok));
    if (!ok)
        return;
    if (const int index = popup->findData(wanted); index >= 0)
        popup->setCurrentIndex(index);
}

// Whole numbers from 0 with at most eighteen digits. The largest qint64 has nineteen, so a number
// of this length converts without overflow where the field is read.
MivNumericTextField* numberField(const char* name, QWidget* parent)
{
    auto* field = new MivNumericTextField(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setMaxDigits(18);
    field->setMinValue(0);
    field->setMaximumWidth(120);
    return field;
}

// The arrows beside a number field: 0 up to what the field's digits hold.
MivStepper* stepper(const char* name, QWidget* parent)
{
    auto* made = new MivStepper(parent);
    made->setObjectName(QString::fromLatin1(name));
    // The upper bound is eighteen nines, the same limit as setMaxDigits(18) in numberField. Change
    // the two together, or the arrows could reach a number the field does not take.
    made->setRange(0, 999'999'999'999'999'999);
    return made;
}

// A number field with its stepper on its right.
QHBoxLayout* numberRow(MivNumericTextField* field, MivStepper* arrows)
{
    // The row has no parent yet: the grid takes ownership when the caller passes it to addLayout.
    // The stretch of 1 gives spare width to the field and none to the arrows.
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(field, 1);
    row->addWidget(arrows);
    return row;
}

// Switches are stored as the numbers 1 and 0. A value that does not convert to a number counts as
// off.
bool isOn(const QVariant& state) { return state.toLongLong() != 0; }

// The text of the start-folder field for a URL: a local folder's path, a
// server's address without its password.
QString startText(const QUrl& url)
{
    // startSearch calls this again and compares the result with the field to learn whether the
    // user typed another path. The text must therefore depend on the URL alone, or an untouched
    // field would look edited.
    if (url.isLocalFile())
        return plat::Path::fromFileUrl(url);
    return UrlParameters::URLByDeletingPassword(url).toString(QUrl::FullyEncoded);
}

QString folderOfPath(const QString& path)
{
    // "/a/b.txt" has its last slash at 2 and gives "/a". "/b.txt" has it at 0, and a text without
    // a slash gives -1; both yield "/" rather than an empty path.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The folder a found item is shown in: a network place (or the network
// root) keeps the start folder, a URL-based folder is its URL, any other
// folder the URL of its saving key.
std::optional<QUrl> folderUrlOf(const MivFileDataPtr& parent)
{
    // No folder tells goToFile to keep the start folder as it is. The network types are tested
    // before IMivUrlFile, so one of them keeps the start folder even if it has a URL of its own.
    if (!parent || dynamic_cast<const MivNetworkFileData*>(parent.get())
        || dynamic_cast<const MivNetworkRootData*>(parent.get()))
        return std::nullopt;
    if (const auto* addressed = dynamic_cast<const IMivUrlFile*>(parent.get()))
        return addressed->fileURL();
    // A saving key is plain text and may hold characters that mean something in a URL, so it is
    // escaped as UTF-8 before it is parsed.
    return QUrl(UrlParameters::escapePath(parent->savingKey(), kUtf8Encoding));
}

// The found entries of a record: itself, or a group's members.
void appendSources(const MivSearchRecord& record, QList<MivSearchRecord>& sources)
{
    // A group adds its members in their order, at whatever depth, but not itself: a group of two
    // files between two single records gives four sources. An empty group adds nothing. The
    // records are copied, so a worker can read the list while m_results changes.
    if (record.isGroup()) {
        for (const MivSearchRecord& member : record.childrenData)
            appendSources(member, sources);
        return;
    }
    sources.append(record);
}

// Items are made on a worker: a local one asks the disk, and Feed may make
// tens of thousands. An item the walk found is refreshed there too: an
// archive's entry knows its folder again only once its archive is read
// anew (the search closed it). A record no item can be made from is left
// out.
QList<MivFileDataPtr> makeItems(const QList<MivSearchRecord>& sources)
{
    QList<MivFileDataPtr> items;
    items.reserve(sources.size());
    for (const MivSearchRecord& source : sources) {
        MivFileDataPtr item = source.fileData;
        // An item that already counts as refreshed is not read again, which spares the disk when
        // the same record is used twice.
        if (item && !item->refreshed())
            item->refresh();
        // Only a record without an item from the walk is made from its path. As records can be
        // left out, the result may be shorter than the sources and its positions need not match
        // theirs; callers check for an empty list and do not pair the two by index.
        if (!item && !source.pathKey.isEmpty())
            item = MivFileDataManager::makeInstanceForString(source.pathKey, true);
        if (item)
            items.append(std::move(item));
    }
    return items;
}

} // namespace

// The controls and the working state of one open dialog. The plain widget pointers are not owned
// here: the widgets belong to the window's tree. The model, the exclusion rules, the timer and the
// encoding chooser are owned and go with this object. The pointers are null until loadWindow has
// filled them, so code that may run earlier tests m_dialog first.
struct MivSearchWindowController::Dialog
{
    QTabWidget* extendedTabView = nullptr;
    QLineEdit* pathField = nullptr;
    QPushButton* selectFolderButton = nullptr;
    QLineEdit* filePatternField = nullptr;
    QCheckBox* regExpField = nullptr;
    QCheckBox* caseSensitiveNameField = nullptr;
    QSpinBox* depthStepper = nullptr;
    QCheckBox* searchInArchives = nullptr;

    QCheckBox* textToFindCheck = nullptr;
    QComboBox* textToFindComboField = nullptr;
    QCheckBox* caseSensitiveField = nullptr;
    QCheckBox* wholeWordsOnly = nullptr;
    QCheckBox* contentRegexp = nullptr;
    QCheckBox* notContainingField = nullptr;
    MivEncodingComboCell* encodingPopupButton = nullptr;

    QCheckBox* dateCheck = nullptr;
    QDateTimeEdit* fromDatePicker = nullptr;
    QDateTimeEdit* toDatePicker = nullptr;
    QCheckBox* olderCheck = nullptr;
    MivNumericTextField* olderField = nullptr;
    MivStepper* olderStepper = nullptr;
    QComboBox* daysCombo = nullptr;
    QCheckBox* sizeCheck = nullptr;
    QComboBox* sizeOperation = nullptr;
    MivNumericTextField* bytesNumber = nullptr;
    MivStepper* bytesStepper = nullptr;
    QComboBox* bytesFiled = nullptr;
    QCheckBox* duplicatesCheck = nullptr;
    QCheckBox* dupName = nullptr;
    QCheckBox* dupSize = nullptr;
    QCheckBox* dupContents = nullptr;

    QTableWidget* excludeTable = nullptr;
    QPushButton* addExclude = nullptr;
    QPushButton* removeExclude = nullptr;

    // Guarded, unlike the other widgets, because the deleter still uses it and the window may have
    // destroyed the view by then.
    QPointer<MivSearchTable> outlineView;
    QLabel* progressField = nullptr;
    QProgressBar* progressSpinner = nullptr;
    QPushButton* searchButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* gotoButton = nullptr;
    QPushButton* viewButton = nullptr;
    QPushButton* feedButton = nullptr;

    // Holds no records of its own: it asks for m_results each time through the function given in
    // loadWindow.
    std::unique_ptr<MivSearchResultsModel> model;
    // Rule n is table row n. Whatever adds or removes a rule calls reloadExclusions to keep the
    // two in step.
    std::vector<MivSearchExclusionItem> exclusions;
    // The numbers as last typed: clearing a field keeps them.
    qint64 sizert = 0;
    qint64 oldert = 0;
    // From Search to the end of the search on this thread: the walk may have
    // ended while its last rows are still on their way.
    bool searching = false;
    // Items for View or Feed are being made on a worker.
    bool makingItems = false;
    // The exclusion table is being filled, not edited.
    bool fillingExclusions = false;
    plat::NotificationToken encodingObserver;
    // While it runs, new batches wait; when it fires, what has gathered is shown in one insertion.
    plat::SingleShotTimer showTimer;
    // Made on first use and kept for the next. It is deleted through the event loop, so that
    // closing this dialog from within one of the chooser's own calls does not destroy it under
    // that call.
    std::unique_ptr<MivEncodingWindowController, void (*)(MivEncodingWindowController*)> encodingChooser{
        nullptr, [](MivEncodingWindowController* chooser) { chooser->deleteLater(); }};

    // Each criterion's check box and the controls that follow it.
    std::vector<std::pair<QCheckBox*, QList<QWidget*>>> dependents() const
    {
        // Read both when the signals are connected and in refreshEnabled, so a new criterion needs
        // one entry here. The widgets must exist by then, since the list copies their pointers.
        // wholeWordsOnly is left out because it hangs on two boxes; refreshEnabled sets it by
        // itself.
        return {
            {sizeCheck, {bytesStepper, bytesNumber, sizeOperation, bytesFiled}},
            {dateCheck, {fromDatePicker, toDatePicker}},
            {olderCheck, {daysCombo, olderStepper, olderField}},
            {duplicatesCheck, {dupName, dupSize, dupContents}},
            {textToFindCheck,
             {textToFindComboField, caseSensitiveField, notContainingField, encodingPopupButton, contentRegexp}},
        };
    }
};

// Runs here because Dialog is a complete type only in this file. The widgets are left to the
// window; what goes is the state beside them. If the view has been destroyed already, there is
// nothing to detach.
void MivSearchWindowController::DialogDeleter::operator()(Dialog* dialog) const
{
    // The view goes with the window, after the records it reads.
    if (dialog->outlineView)
        dialog->outlineView->setModel(nullptr);
    delete dialog;
}

// Null before loadWindow has run, and again once the view has been destroyed.
MivSearchTable* MivSearchWindowController::outlineView() const { return m_dialog ? m_dialog->outlineView : nullptr; }

// Creates the controls and wires them up but leaves their values to didBuildControls. m_dialog is
// set first because the handlers reach the controls through it, not through the local reference.
// The connections are in place before any value is set, and the filling relies on that: the
// numbers reach Dialog through textChanged.
void MivSearchWindowController::loadWindow(QWidget* window)
{
    m_dialog.reset(new Dialog);
    Dialog& d = *m_dialog;
    window->setWindowTitle(tr("Find Files"));
    window->resize(760, 640);
    auto* layout = new QVBoxLayout(window);

    d.extendedTabView = new QTabWidget(window);
    d.extendedTabView->setObjectName(QStringLiteral("extendedTabView"));
    layout->addWidget(d.extendedTabView);

    // General: where, which names, which contents.
    auto* general = new QWidget(d.extendedTabView);
    auto* form = new QFormLayout(general);
    auto* pathRow = new QHBoxLayout;
    d.pathField = new QLineEdit(general);
    d.pathField->setObjectName(QStringLiteral("pathField"));
    pathRow->addWidget(d.pathField, 1);
    d.selectFolderButton = new QPushButton(tr("Choose…"), general);
    d.selectFolderButton->setObjectName(QStringLiteral("selectFolderButton"));
    // Checkable so that it stays pressed while the folder chooser is open; the chooser's handler
    // releases it.
    d.selectFolderButton->setCheckable(true);
    // In a dialog, push buttons are auto-default and would take Return when focused. With this off
    // here and on the other buttons, Return in a field goes to Search, the default button.
    d.selectFolderButton->setAutoDefault(false);
    pathRow->addWidget(d.selectFolderButton);
    form->addRow(tr("Search in:"), pathRow);

    auto* patternRow = new QHBoxLayout;
    d.filePatternField = new QLineEdit(general);
    d.filePatternField->setObjectName(QStringLiteral("filePatternField"));
    patternRow->addWidget(d.filePatternField, 1);
    d.regExpField = checkBox(tr("Regular expression"), "regExpField", general);
    patternRow->addWidget(d.regExpField);
    d.caseSensitiveNameField = checkBox(tr("Case sensitive"), "caseSensitiveNameField", general);
    patternRow->addWidget(d.caseSensitiveNameField);
    form->addRow(tr("Names:"), patternRow);

    auto* depthRow = new QHBoxLayout;
    d.depthStepper = new QSpinBox(general);
    d.depthStepper->setObjectName(QStringLiteral("depthStepper"));
    // QSpinBox shows its special text at the minimum of the range, so 0 reads as "All levels" and
    // 1 as plain "1". Raising the minimum would move that label to another depth.
    d.depthStepper->setRange(0, 1'000'000);
    d.depthStepper->setSpecialValueText(tr("All levels"));
    depthRow->addWidget(d.depthStepper);
    d.searchInArchives = checkBox(tr("Search inside archives"), "searchInArchives", general);
    depthRow->addWidget(d.searchInArchives);
    depthRow->addStretch(1);
    form->addRow(tr("Depth:"), depthRow);

    d.textToFindCheck = checkBox(tr("Containing text:"), "textToFindCheck", general);
    d.textToFindComboField = new QComboBox(general);
    d.textToFindComboField->setObjectName(QStringLiteral("textToFindComboField"));
    d.textToFindComboField->setEditable(true);
    // Return in an editable combo box would otherwise insert the text as an item. startSearch
    // keeps the history itself, in its own order and length.
    d.textToFindComboField->setInsertPolicy(QComboBox::NoInsert);
    form->addRow(d.textToFindCheck, d.textToFindComboField);
    auto* textOptions = new QGridLayout;
    d.caseSensitiveField = checkBox(tr("Case sensitive"), "caseSensitiveField", general);
    d.wholeWordsOnly = checkBox(tr("Whole words only"), "wholeWordsOnly", general);
    d.contentRegexp = checkBox(tr("Regular expression"), "contentRegexp", general);
    d.notContainingField = checkBox(tr("Not containing"), "notContainingField", general);
    textOptions->addWidget(d.caseSensitiveField, 0, 0);
    textOptions->addWidget(d.wholeWordsOnly, 0, 1);
    textOptions->addWidget(d.contentRegexp, 1, 0);
    textOptions->addWidget(d.notContainingField, 1, 1);
    form->addRow(QString(), textOptions);
    d.encodingPopupButton = new MivEncodingComboCell(general);
    d.encodingPopupButton->setObjectName(QStringLiteral("encodingPopupButton"));
    form->addRow(tr("Encoding:"), d.encodingPopupButton);
    d.extendedTabView->addTab(general, tr("General"));

    // Advanced: dates, age, size, duplicates.
    auto* advanced = new QWidget(d.extendedTabView);
    auto* grid = new QGridLayout(advanced);
    d.dateCheck = checkBox(tr("Modified between"), "dateCheck", advanced);
    d.fromDatePicker = new QDateTimeEdit(advanced);
    d.fromDatePicker->setObjectName(QStringLiteral("fromDatePicker"));
    d.fromDatePicker->setCalendarPopup(true);
    d.toDatePicker = new QDateTimeEdit(advanced);
    d.toDatePicker->setObjectName(QStringLiteral("toDatePicker"));
    d.toDatePicker->setCalendarPopup(true);
    grid->addWidget(d.dateCheck, 0, 0);
    grid->addWidget(d.fromDatePicker, 0, 1);
    grid->addWidget(new QLabel(tr("and"), advanced), 0, 2);
    grid->addWidget(d.toDatePicker, 0, 3);

    d.olderCheck = checkBox(tr("Not older than"), "olderCheck", advanced);
    d.olderField = numberField("olderField", advanced);
    d.olderStepper = stepper("olderStepper", advanced);
    // The settings and the criteria take the tag, not the position, so the items can be reordered
    // freely, but a tag in use must keep its meaning.
    d.daysCombo = tagPopup("daysCombo",
                           {{MivSearchCriteria::Minutes, tr("minutes")},
                            {MivSearchCriteria::Hours, tr("hours")},
                            {MivSearchCriteria::Days, tr("days")},
                            {3, tr("seconds")}},
                           advanced);
    grid->addWidget(d.olderCheck, 1, 0);
    grid->addLayout(numberRow(d.olderField, d.olderStepper), 1, 1);
    grid->addWidget(d.daysCombo, 1, 3);

    d.sizeCheck = checkBox(tr("Size"), "sizeCheck", advanced);
    // As with the units, the sign is only the label; startSearch passes the tag of the chosen item
    // to the criteria.
    d.sizeOperation = tagPopup("sizeOperation",
                               {{MivSearchCriteria::SizeEqual, QStringLiteral("=")},
                                {MivSearchCriteria::SizeGreater, QStringLiteral(">")},
                                {MivSearchCriteria::SizeLess, QStringLiteral("<")}},
                               advanced);
    d.bytesNumber = numberField("bytesNumber", advanced);
    d.bytesStepper = stepper("bytesStepper", advanced);
    d.bytesFiled = tagPopup("bytesFiled",
                            {{MivSearchCriteria::Bytes, tr("bytes")},
                             {MivSearchCriteria::Kilobytes, tr("KB")},
                             {MivSearchCriteria::Megabytes, tr("MB")},
                             {MivSearchCriteria::Gigabytes, tr("GB")}},
                            advanced);
    grid->addWidget(d.sizeCheck, 2, 0);
    grid->addWidget(d.sizeOperation, 2, 1);
    grid->addLayout(numberRow(d.bytesNumber, d.bytesStepper), 2, 2);
    grid->addWidget(d.bytesFiled, 2, 3);

    d.duplicatesCheck = checkBox(tr("Find duplicates sharing"), "duplicatesCheck", advanced);
    d.dupName = checkBox(tr("name"), "dupName", advanced);
    d.dupSize = checkBox(tr("size"), "dupSize", advanced);
    d.dupContents = checkBox(tr("contents"), "dupContents", advanced);
    grid->addWidget(d.duplicatesCheck, 3, 0);
    grid->addWidget(d.dupName, 3, 1);
    grid->addWidget(d.dupSize, 3, 2);
    grid->addWidget(d.dupContents, 3, 3);
    // Row 4 is empty and takes the spare height, which keeps the criteria together at the top.
    grid->setRowStretch(4, 1);
    d.extendedTabView->addTab(advanced, tr("Advanced"));

    // Exclusions: a rule a row, its switch and its tokens.
    auto* excluded = new QWidget(d.extendedTabView);
    auto* excludedLayout = new QVBoxLayout(excluded);
    excludedLayout->addWidget(new QLabel(
        tr("Names to skip, separated by commas (wildcards; a folder is skipped with its contents):"), excluded));
    // One column is enough: the item's check mark is the rule's switch and its text the list of
    // tokens.
    d.excludeTable = new QTableWidget(0, 1, excluded);
    d.excludeTable->setObjectName(QStringLiteral("excludeTable"));
    d.excludeTable->horizontalHeader()->hide();
    d.excludeTable->horizontalHeader()->setStretchLastSection(true);
    d.excludeTable->verticalHeader()->hide();
    d.excludeTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    d.excludeTable->setSelectionMode(QAbstractItemView::SingleSelection);
    excludedLayout->addWidget(d.excludeTable, 1);
    auto* excludeButtons = new QHBoxLayout;
    d.addExclude = new QPushButton(QStringLiteral("+"), excluded);
    d.addExclude->setObjectName(QStringLiteral("addExclude"));
    d.addExclude->setAutoDefault(false);
    d.removeExclude = new QPushButton(QStringLiteral("−"), excluded);
    d.removeExclude->setObjectName(QStringLiteral("removeExclude"));
    d.removeExclude->setAutoDefault(false);
    excludeButtons->addWidget(d.addExclude);
    excludeButtons->addWidget(d.removeExclude);
    excludeButtons->addStretch(1);
    excludedLayout->addLayout(excludeButtons);
    d.extendedTabView->addTab(excluded, tr("Exclusions"));

    // Results and the buttons that act on them.
    d.outlineView = new MivSearchTable(window);
    // The return type has to be spelled out. Without it the lambda would return a copy of the
    // list, and the reference handed to the model would refer to a temporary already destroyed.
    d.model = std::make_unique<MivSearchResultsModel>([this]() -> const QList<MivSearchRecord>& { return m_results; });
    d.outlineView->setModel(d.model.get());
    layout->addWidget(d.outlineView, 1);

    auto* status = new QHBoxLayout;
    d.progressSpinner = new QProgressBar(window);
    d.progressSpinner->setObjectName(QStringLiteral("progressSpinner"));
    // An empty range makes the bar show activity without a percentage, as the number of files to
    // visit is not known.
    d.progressSpinner->setRange(0, 0);
    d.progressSpinner->setMaximumWidth(80);
    d.progressSpinner->setTextVisible(false);
    d.progressSpinner->hide();
    status->addWidget(d.progressSpinner);
    d.progressField = new QLabel(window);
    d.progressField->setObjectName(QStringLiteral("progressField"));
    // The text can hold file names, and a label left to guess could take one for markup.
    d.progressField->setTextFormat(Qt::PlainText);
    // With the width ignored and a minimum of 1, a long path is cut off at the label's edge
    // instead of widening the window.
    d.progressField->setMinimumWidth(1);
    d.progressField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status->addWidget(d.progressField, 1);
    layout->addLayout(status);

    auto* buttons = new QHBoxLayout;
    const auto button = [window](const QString& title, const char* name) {
        auto* made = new QPushButton(title, window);
        made->setObjectName(QString::fromLatin1(name));
        made->setAutoDefault(false);
        return made;
    };
    d.gotoButton = button(tr("Go To"), "gotoButton");
    d.viewButton = button(tr("View"), "viewButton");
    d.feedButton = button(tr("Feed to Panel"), "feedButton");
    d.cancelButton = button(tr("Cancel"), "cancelButton");
    d.stopButton = button(tr("Stop"), "stopButton");
    d.searchButton = button(tr("Search"), "searchButton");
    // Makes Return in one of the fields start the search.
    d.searchButton->setDefault(true);
    for (QPushButton* made : {d.gotoButton, d.viewButton, d.feedButton})
        buttons->addWidget(made);
    buttons->addStretch(1);
    for (QPushButton* made : {d.cancelButton, d.stopButton, d.searchButton})
        buttons->addWidget(made);
    // Stop and Search take turns in the same place; refreshEnabled shows the one that applies.
    d.stopButton->hide();
    layout->addLayout(buttons);

    connect(d.searchButton, &QPushButton::clicked, this, &MivSearchWindowController::startSearch);
    connect(d.stopButton, &QPushButton::clicked, this, [this] {
        // A second click could add nothing, so the buttons wait until searchEnded enables them
        // again. They are disabled before doStop: should the search end within that call,
        // searchEnded must have the last word on their state.
        m_dialog->stopButton->setEnabled(false);
        m_dialog->searchButton->setEnabled(false);
        m_dialog->cancelButton->setEnabled(false);
        doStop();
    });
    connect(d.cancelButton, &QPushButton::clicked, this, &MivSearchWindowController::cancelAction);
    connect(d.gotoButton, &QPushButton::clicked, this, &MivSearchWindowController::goToFile);
    connect(d.viewButton, &QPushButton::clicked, this, &MivSearchWindowController::viewSelectedFile);
    connect(d.feedButton, &QPushButton::clicked, this, &MivSearchWindowController::feedToListbox);
    connect(d.selectFolderButton, &QPushButton::clicked, this, [this] {
        Dialog& dialog = *m_dialog;
        // The click has already toggled the button. Setting the state outright keeps it pressed
        // whichever way the toggle went.
        dialog.selectFolderButton->setChecked(true);
        auto* chooser = new QFileDialog(this->window(), tr("Choose a Folder"), plat::Path::fromFileUrl(m_context));
        chooser->setObjectName(QStringLiteral("folderChooser"));
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
        chooser->setWindowModality(Qt::WindowModal);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        // The chooser outlives this function, as open() returns at once, so its handler checks
        // that the controller and its dialog are still there.
        QPointer<MivSearchWindowController> self(this);
        connect(chooser, &QFileDialog::finished, this, [self, chooser](int result) {
            if (!self || !self->m_dialog)
                return;
            self->m_dialog->selectFolderButton->setChecked(false);
            const QStringList chosen = chooser->selectedFiles();
            if (result == QDialog::Accepted && !chosen.isEmpty()) {
                // The URL and the field change together, since startSearch compares them.
                // Cancelling the chooser changes neither.
                self->m_context = plat::Path::toFileQUrl(chosen.first());
                self->m_dialog->pathField->setText(chosen.first());
            }
        });
        chooser->open();
    });

    // Dependent controls follow their check boxes as they change.
    for (const auto& [box, controls] : d.dependents())
        connect(box, &QCheckBox::toggled, this, [this] { refreshEnabled(true); });
    // This box is itself a dependent of the text check, but it in turn switches "Whole words only"
    // off, so its changes need a refresh too.
    connect(d.contentRegexp, &QCheckBox::toggled, this, [this] { refreshEnabled(true); });
    connect(d.dupContents, &QCheckBox::toggled, this, [this](bool on) {
        // Equal contents imply equal sizes.
        if (on)
            m_dialog->dupSize->setChecked(true);
    });
    // Each number, its field and its stepper agree; a cleared field keeps
    // the number, and the stepper steps from it.
    const auto bindNumber = [this](MivNumericTextField* field, MivStepper* arrows, qint64 Dialog::*number) {
        connect(field, &QLineEdit::textChanged, this, [this, arrows, number](const QString& text) {
            bool ok = false;
            if (const qint64 value = text.toLongLong(&ok); ok) {
                m_dialog.get()->*number = value;
                arrows->setValue(value);
            }
        });
        connect(arrows, &MivStepper::stepped, field, [field](qint64 value) { field->setText(QString::number(value)); });
    };
    // Must precede didBuildControls, which sets the texts and counts on this handler to fill
    // sizert and oldert.
    bindNumber(d.bytesNumber, d.bytesStepper, &Dialog::sizert);
    bindNumber(d.olderField, d.olderStepper, &Dialog::oldert);

    // A new rule starts without tokens at the end of the list. The table is rebuilt before the row
    // is selected, as the row does not exist earlier: with three rules after the addition, row 2
    // is selected.
    connect(d.addExclude, &QPushButton::clicked, this, [this] {
        m_dialog->exclusions.emplace_back();
        reloadExclusions();
        m_dialog->excludeTable->setFocus();
        MivRowSelection::selectOnly(m_dialog->excludeTable, int(m_dialog->exclusions.size()) - 1);
    });
    connect(d.removeExclude, &QPushButton::clicked, this, [this] {
        // The current row is -1 when the table has none. The test against the rule count keeps the
        // erase within the vector.
        const int row = m_dialog->excludeTable->currentRow();
        if (row < 0 || size_t(row) >= m_dialog->exclusions.size())
            return;
        m_dialog->exclusions.erase(m_dialog->exclusions.begin() + row);
        reloadExclusions();
    });
    // Takes an edited cell or a clicked check mark back into its rule. Changes made by
    // reloadExclusions raise the same signal and are ignored, as they come from the rules in the
    // first place.
    connect(d.excludeTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        Dialog& dialog = *m_dialog;
        if (dialog.fillingExclusions || item->row() < 0 || size_t(item->row()) >= dialog.exclusions.size())
            return;
        MivSearchExclusionItem& rule = dialog.exclusions[size_t(item->row())];
        rule.setActive(item->checkState() == Qt::Checked);
        QStringList tokens;
        // Tokens are trimmed and blank ones dropped: "*.o, , build," gives "*.o" and "build". The
        // cell keeps the text as typed until the table is next rebuilt.
        for (const QString& token : item->text().split(u',', Qt::SkipEmptyParts)) {
            if (const QString trimmed = token.trimmed(); !trimmed.isEmpty())
                tokens.append(trimmed);
        }
        rule.setTokens(tokens);
        MivRowSelection::selectOnly(dialog.excludeTable, item->row());
    });

    // Rows arrive in batches. The outline lays out all its rows for each
    // insertion, so it takes what arrived at most every kShowInterval and
    // follows the newest row.
    connect(this, &MivSearchWindowController::resultsAdded, this, [this] {
        if (m_dialog->showTimer.isActive())
            return;
        // The first batch is shown at once and starts the timer. With batches at 0, 30 and 60 ms
        // there are two insertions: one at 0, and one at 100 for the other two. The second call
        // matters, for without it the last batches would stay hidden until another came or the
        // search ended.
        showArrivedRows();
        m_dialog->showTimer.start(kShowInterval, [this] { showArrivedRows(); });
    });
    connect(this, &MivSearchWindowController::progressChanged, this,
            [this](const QString& text) { m_dialog->progressField->setText(text); });
    connect(this, &MivSearchWindowController::searchFinished, this, [this] { searchEnded(); });

    // Has to follow setModel, because the view gets a new selection model with each model it is
    // given. Setting another model later would leave this connection on the old one.
    connect(d.outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { doSelectionChanged(); });
    connect(d.outlineView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { goToFile(); });
    d.outlineView->setKeysHandler([this](MivSearchTable*, QKeyEvent* event) {
        // Return acts as a double click once the search is over and a row is selected. goToFile
        // itself turns away a group.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_dialog->searching
            && m_dialog->outlineView->selectionModel()->hasSelection())
            goToFile();
        return true;
    });

    // Only this dialog's pop-up: another window's must not open a chooser here.
    QPointer<MivSearchWindowController> self(this);
    d.encodingObserver = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksEncodingSelectionPanelShowNotification), d.encodingPopupButton,
        [self](const plat::Notification&) {
            // The chooser opens from the event loop, after the notification has been delivered.
            // The dialog may have gone in between, hence the second check.
            MivExec::runOnMainThreadAsync([self] {
                if (!self || !self->m_dialog)
                    return;
                Dialog& dialog = *self->m_dialog;
                if (!dialog.encodingChooser)
                    dialog.encodingChooser.reset(new MivEncodingWindowController());
                // The pop-up is passed along so that the choice can be matched to it:
                // didEncodingSelected accepts a choice only with this pop-up as its sender.
                dialog.encodingChooser->showPanel(dialog.encodingPopupButton->selectedEncoding(), self->window(),
                                                  self.data(), dialog.encodingPopupButton);
            });
        });
}

// Sets defaults first and then lays the stored values over them, so a missing setting needs no
// handling of its own. It relies on loadWindow having made the controls and their connections. The
// enabled states come last, when the boxes have their final values.
void MivSearchWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    Dialog& d = *m_dialog;
    MivHighlightStyle::applyFromSettings(d.outlineView);
    d.progressField->clear();
    d.encodingPopupButton->setupEncoding(kDefaultEncoding, false);
    d.pathField->setText(startText(m_context));
    d.filePatternField->setText(QStringLiteral("*.*"));
    d.regExpField->setChecked(false);
    d.toDatePicker->setDateTime(QDateTime::currentDateTime());
    // The range offered is the day up to now. It has no effect until "Modified between" is
    // checked.
    d.fromDatePicker->setDateTime(QDateTime::currentDateTime().addDays(-1));
    d.olderField->setText(QStringLiteral("0"));
    d.bytesNumber->setText(QStringLiteral("0"));
    d.daysCombo->setCurrentIndex(d.daysCombo->findData(int(MivSearchCriteria::Days)));

    // The settings, in the order the controls depend on each other.
    const std::shared_ptr<MivContext> settings = MivContext::context();
    // Without settings the map is empty, each lookup gives an invalid variant and the defaults
    // remain.
    const QVariantMap store = settings ? settings->dict() : QVariantMap();
    const auto stored = [&store](const QString& key) { return store.value(key); };
    if (const QVariant encoding = stored(kEncodingKey); encoding.isValid())
        d.encodingPopupButton->setupEncoding(encoding.toULongLong(), false);
    // Only fills the rules; the table shows them after reloadExclusions below.
    d.exclusions = exclusionsIn(store);
    if (const QStringList history = stored(kHistoryKey).toStringList(); !history.isEmpty()) {
        d.textToFindComboField->addItems(history);
        // The history holds the newest text first, so index 0 is the last one searched for.
        d.textToFindComboField->setCurrentIndex(0);
    }
    // After the history, so that the stored text wins over its first entry. The two differ when a
    // text was typed but not searched for.
    if (const QVariant text = stored(kTextKey); text.isValid())
        d.textToFindComboField->setCurrentText(text.toString());
    if (const QVariant pattern = stored(kPatternKey); pattern.isValid())
        d.filePatternField->setText(pattern.toString());
    if (const QVariant number = stored(kSizertKey); number.isValid())
        d.bytesNumber->setText(QString::number(number.toLongLong()));
    if (const QVariant number = stored(kOldertKey); number.isValid())
        d.olderField->setText(QString::number(number.toLongLong()));
    // Clamped as a 64-bit number before it is narrowed, so a large stored value cannot wrap
    // around: -5 becomes 0, which is all levels, and 5,000,000 becomes 1,000,000.
    if (const QVariant depth = stored(kDepthKey); depth.isValid())
        d.depthStepper->setValue(int(std::clamp<qint64>(depth.toLongLong(), 0, d.depthStepper->maximum())));
    selectTag(d.bytesFiled, stored(kBytesFiledKey));
    selectTag(d.sizeOperation, stored(kSizeOperationKey));
    selectTag(d.daysCombo, stored(kDaysComboKey));
    const std::pair<const QString*, QCheckBox*> boxes[] = {
        {&kCaseSensitiveKey, d.caseSensitiveField},
        {&kNameCaseSensitiveKey, d.caseSensitiveNameField},
        {&kRegexpKey, d.regExpField},
        {&kWholeWordsKey, d.wholeWordsOnly},
        {&kTextRegexpKey, d.contentRegexp},
        {&kTextToFindCheckKey, d.textToFindCheck},
    };
    // A box without a stored state keeps its default. Checking one may emit toggled and refresh
    // the enabled states early, which does no harm as they are refreshed again at the end.
    for (const auto& [key, box] : boxes) {
        if (const QVariant state = stored(*key); state.isValid())
            box->setChecked(isOn(state));
    }
    // A server's folder is searched without archives, so there the box stays unchecked whatever
    // was stored.
    if (m_context.isLocalFile()) {
        if (const QVariant state = stored(kInArchivesKey); state.isValid())
            d.searchInArchives->setChecked(isOn(state));
    }

    reloadExclusions();
    // Needed although toggled calls it as well: a box that was not changed above sent no signal,
    // and the controls under it would stay enabled. The date pickers are such a case.
    refreshEnabled(true);
    // After refreshEnabled, which decides on Feed by itself. Nothing is selected yet, so there is
    // nothing to go to or view.
    d.gotoButton->setEnabled(false);
    d.viewButton->setEnabled(false);
    d.feedButton->setEnabled(false);
    d.filePatternField->setFocus();
}

std::vector<MivSearchExclusionItem> MivSearchWindowController::exclusionsIn(const QVariantMap& settings)
{
    std::vector<MivSearchExclusionItem> rules;
    // A missing key gives an empty list. An entry of another type is skipped and the rest keep
    // their order, so one bad entry does not cost the user the other rules.
    for (const QVariant& rule : settings.value(kExclusionsKey).toList()) {
        if (rule.canConvert<MivSearchExclusionItem>())
            rules.push_back(rule.value<MivSearchExclusionItem>());
    }
    return rules;
}

std::vector<MivSearchExclusionItem> MivSearchWindowController::savedExclusions()
{
    // Reads the settings rather than a dialog, so edits in an open dialog show up here once its
    // closeData has stored them.
    const std::shared_ptr<MivContext> settings = MivContext::context();
    return settings ? exclusionsIn(settings->dict()) : std::vector<MivSearchExclusionItem>();
}

void MivSearchWindowController::reloadExclusions()
{
    Dialog& d = *m_dialog;
    // Without the flag, setItem would raise itemChanged for each row and write the rules back,
    // moving the selection along, while the table is still being filled.
    d.fillingExclusions = true;
    // Surplus rows go with their items. In the rows that stay, setItem deletes the old item and
    // takes ownership of the new one.
    d.excludeTable->setRowCount(int(d.exclusions.size()));
    for (size_t row = 0; row < d.exclusions.size(); ++row) {
        const MivSearchExclusionItem& rule = d.exclusions[row];
        auto* item = new QTableWidgetItem(rule.tokens().join(QStringLiteral(", ")));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
        item->setCheckState(rule.isActive() ? Qt::Checked : Qt::Unchecked);
        d.excludeTable->setItem(int(row), 0, item);
    }
    d.fillingExclusions = false;
    // The table's own state is asked because this can be called while the rules are locked, and
    // Remove must not come back to life then.
    d.removeExclude->setEnabled(d.excludeTable->isEnabled() && d.excludeTable->rowCount() > 0);
}

// True is the idle state, false a running search. The states are worked out afresh from the check
// boxes, the results and the start folder, so it can be called at any time after a change. It does
// not touch Go To and View, which follow the selection.
void MivSearchWindowController::refreshEnabled(bool enabled)
{
    if (!m_dialog)
        return;
    Dialog& d = *m_dialog;
    // These are only switched on here. When a search starts they keep their state, so Stop is
    // usable; a click on Stop disables them, and the end of the search brings them back through
    // this branch.
    if (enabled) {
        d.stopButton->setEnabled(true);
        d.searchButton->setEnabled(true);
        d.cancelButton->setEnabled(true);
    }
    // An edit under way ends before the rules are locked.
    if (QWidget* editor = d.excludeTable->focusWidget(); editor && editor != d.excludeTable)
        d.excludeTable->setFocus();
    d.excludeTable->setEnabled(enabled);
    d.addExclude->setEnabled(enabled);
    d.removeExclude->setEnabled(enabled && d.excludeTable->rowCount() > 0);
    // A server's folder is searched where it is: no local chooser, no archives.
    const bool local = m_context.isLocalFile();
    d.pathField->setEnabled(enabled && local);
    d.selectFolderButton->setEnabled(enabled && local);
    d.searchInArchives->setEnabled(enabled && local);
    d.filePatternField->setEnabled(enabled);
    d.searchButton->setVisible(enabled);
    d.stopButton->setVisible(!enabled);
    // Depends on the results alone, not on the argument. startSearch therefore disables Feed after
    // calling this.
    d.feedButton->setEnabled(!m_results.isEmpty());
    d.depthStepper->setEnabled(enabled);
    d.regExpField->setEnabled(enabled);
    d.caseSensitiveNameField->setEnabled(enabled);
    for (const auto& [box, controls] : d.dependents()) {
        box->setEnabled(enabled);
        // A control needs both the idle state and its check box. With "Size" unchecked, its
        // number, sign and unit stay disabled even when no search runs.
        for (QWidget* control : controls)
            control->setEnabled(enabled && box->isChecked());
    }
    // Needs the text check and is switched off by the regular expression, two conditions the
    // dependents list cannot express.
    d.wholeWordsOnly->setEnabled(enabled && d.textToFindCheck->isChecked() && !d.contentRegexp->isChecked());
}

void MivSearchWindowController::doSelectionChanged()
{
    Dialog& d = *m_dialog;
    // startSearch clears the selection after setting this flag, and the change that follows must
    // not touch the buttons of a running search.
    if (d.searching)
        return;
    const QModelIndexList rows = d.outlineView->selectionModel()->selectedRows();
    // With several rows selected, the last one in the selection decides, the same one goToFile and
    // viewSelectedFile take.
    const MivSearchRecord* last = rows.isEmpty() ? nullptr : d.model->record(rows.last());
    // A group stands for several files, so it offers neither Go To nor View. A record with fileDir
    // set can be gone to but not viewed.
    const bool found = last && !last->isGroup();
    d.gotoButton->setEnabled(found);
    d.viewButton->setEnabled(found && !last->fileDir);
    // Brings Search back after makeItemsThen disabled it. If the selection changes while items are
    // still being made, startSearch itself refuses to run.
    d.searchButton->setEnabled(true);
}

const MivSearchRecord* MivSearchWindowController::lastSelectedRecord() const
{
    // The pointer leads into m_results, and a running search may move the records as the list
    // grows, so none is given out then. Callers must copy what they need before they hand work to
    // a worker.
    if (!m_dialog || m_dialog->searching)
        return nullptr;
    const QModelIndexList rows = m_dialog->outlineView->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_dialog->model->record(rows.last());
}

// Checks the folder and the expressions before it touches the results, so a refused search leaves
// the earlier list in place. After that come the history, the searching state, the start itself
// and the locking of the controls, in that order.
void MivSearchWindowController::startSearch()
{
    if (!m_dialog || m_dialog->searching || m_dialog->makingItems)
        return;
    Dialog& d = *m_dialog;
    MivSearchCriteria criteria;

    // The start folder: a typed path replaces the URL given.
    const QString typed = d.pathField->text();
    if (typed != startText(m_context)) {
        // The tilde is expanded first, so a path such as "~/docs" passes the test for an absolute
        // one. A path that is still relative has no folder to start from and is refused.
        const QString path = plat::PathString::standardizingPath(plat::PathString::expandingTildeInPath(typed));
        if (!path.startsWith(u'/')) {
            MivErrorPresenter::presentErrorWithCode(kBadStartFolder,
                                                    tr("Search path doesn't exist or it is not a folder"));
            return;
        }
        // Stored with a trailing slash, so "/a/b" becomes "/a/b/" and the URL names a folder.
        m_context = plat::Path::toFileQUrl(path.endsWith(u'/') ? path : path + u'/');
        d.pathField->setText(path);
    }
    // A server's folder goes to the engine as the panel's item when there is
    // one, else by its address.
    criteria.startPath =
        m_context.isLocalFile() ? plat::Path::fromFileUrl(m_context) : m_context.toString(QUrl::FullyEncoded);
    // The item belongs to the server's folder the dialog was opened for. A local search goes by
    // its path alone.
    if (!m_context.isLocalFile())
        criteria.startItem = m_startItem;
    // Takes the trailing slash off again for the criteria: "/a/b/" gives "/a/b". The length test
    // spares the root "/", which would otherwise become empty.
    if (criteria.startPath.size() > 1 && criteria.startPath.endsWith(u'/'))
        criteria.startPath.chop(1);

    criteria.depth = quint64(d.depthStepper->value());
    criteria.options.checkDate = d.dateCheck->isChecked();
    criteria.options.checkSize = d.sizeCheck->isChecked();
    criteria.options.checkOlder = d.olderCheck->isChecked();
    criteria.options.checkDuplicates = d.duplicatesCheck->isChecked();
    criteria.options.dupNameState = d.dupName->isChecked();
    criteria.options.dupSizeState = d.dupSize->isChecked();
    criteria.options.dupContentsState = d.dupContents->isChecked();
    // The start folder is tested again because a disabled box can still be checked.
    criteria.options.searchInArchives = m_context.isLocalFile() && d.searchInArchives->isChecked();
    // Copied, so that later edits of the rules do not reach a search already under way. Rules
    // switched off go along with their state.
    criteria.exclusions = d.exclusions;
    criteria.pattern = d.filePatternField->text();
    criteria.patternIsRegex = d.regExpField->isChecked();
    criteria.nameCaseSensitive = d.caseSensitiveNameField->isChecked();
    criteria.fromDate = d.fromDatePicker->dateTime();
    criteria.toDate = d.toDatePicker->dateTime();
    // The number kept in Dialog, not the field's text: after 30 was typed and the field cleared,
    // the search still uses 30. The size below works the same way.
    criteria.oldert = d.oldert;
    criteria.ageUnit = selectedTag(d.daysCombo);
    criteria.sizert = d.sizert;
    criteria.sizeUnit = selectedTag(d.bytesFiled);
    criteria.sizeOperation = selectedTag(d.sizeOperation);
    const QString text = d.textToFindComboField->currentText();
    criteria.textToFindCheck = d.textToFindCheck->isChecked();
    criteria.textToFind = text;
    criteria.textIsRegex = d.contentRegexp->isChecked();
    criteria.wholeWordsOnly = d.wholeWordsOnly->isChecked();
    criteria.textCaseSensitive = d.caseSensitiveField->isChecked();
    criteria.notContains = d.notContainingField->isChecked();
    criteria.encoding = d.encodingPopupButton->selectedEncoding();
    // An expression that does not compile would search without its
    // criterion and list what the user did not ask for: the user mends it.
    plat::Error invalid;
    if (!criteria.compile(&invalid)) {
        MivErrorPresenter::presentError(invalid);
        return;
    }

    // Texts searched for, the newest first, each once.
    QStringList history;
    for (int i = 0; i < d.textToFindComboField->count(); ++i)
        history.append(d.textToFindComboField->itemText(i));
    // Removing before prepending moves a repeated text to the front instead of listing it twice:
    // a, b, c and a search for b give b, a, c. A new text with twenty entries present pushes out
    // the last.
    history.removeAll(text);
    history.prepend(text);
    while (history.size() > kHistoryLength)
        history.removeLast();
    // Clearing the combo box also empties its edit field. The text was copied before, and
    // selecting index 0 puts it back.
    d.textToFindComboField->clear();
    d.textToFindComboField->addItems(history);
    d.textToFindComboField->setCurrentIndex(0);

    // Set before the selection is cleared and the search starts, because the handlers those steps
    // trigger look at it.
    d.searching = true;
    d.progressSpinner->show();
    d.progressField->clear();
    d.outlineView->clearSelection();
    // Selection is off while rows arrive, as selecting has no effect on the buttons then.
    // searchEnded turns it on again.
    d.outlineView->setSelectionMode(QAbstractItemView::NoSelection);
    // The search starts inside the model's reset, so whatever doSearch does to m_results at that
    // moment reaches the view as one change rather than as rows vanishing beneath it. The criteria
    // are moved away and must not be used after this line.
    d.model->reset([&] { doSearch(std::move(criteria)); });
    refreshEnabled(false);
    d.gotoButton->setEnabled(false);
    d.viewButton->setEnabled(false);
    // Must follow refreshEnabled, which enables Feed as soon as the list has a record.
    d.feedButton->setEnabled(false);
    // Search has just been hidden, so the focus moves to the button that took its place.
    d.stopButton->setFocus();
}

void MivSearchWindowController::showArrivedRows()
{
    Dialog& d = *m_dialog;
    // Rows of a search that ended are shown by its end.
    if (!d.searching)
        return;
    d.model->showArrived();
    // Keeps the newest row in view, which is possible without disturbing the user because nothing
    // can be selected during a search.
    d.outlineView->scrollToBottom();
}

void MivSearchWindowController::searchEnded()
{
    Dialog& d = *m_dialog;
    // Comes first: doSelectionChanged and lastSelectedRecord do nothing while it is set, and a
    // late showArrivedRows must find the search over.
    d.searching = false;
    d.showTimer.stop();
    // There is no change to run, as the list is already final. The reset makes the model take in
    // the whole of it, including rows that came after the last insertion and any new order or
    // grouping.
    d.model->reset(nullptr);
    // Before the first row is made current below, since with selection switched off that would not
    // select it.
    d.outlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    refreshEnabled(true);
    d.progressSpinner->hide();
    d.outlineView->setFocus();
    if (!m_results.isEmpty()) {
        const QModelIndex first = d.model->index(0, 0);
        d.outlineView->setCurrentIndex(first);
        d.outlineView->scrollTo(first);
    }
    // Called outright because an empty result changes no selection and sends no signal, and the
    // buttons must be settled in that case too.
    doSelectionChanged();
    d.progressField->setText(progressText());
}

void MivSearchWindowController::cancelAction()
{
    // During a search Cancel only stops it and leaves the dialog open with what was found. Once
    // the search has ended, Cancel closes the dialog as usual.
    if (m_dialog && m_dialog->searching) {
        doStop();
        return;
    }
    MivModalWindowController::cancelAction();
}

// Leaves the item to select in m_selected and its folder in m_context, then accepts the dialog. A
// record without an item from the walk needs only its path and is settled at once; one with an
// item takes the way through the worker.
void MivSearchWindowController::goToFile()
{
    const MivSearchRecord* record = lastSelectedRecord();
    if (!record || record->isGroup() || m_dialog->makingItems)
        return;
    if (!record->fileData) {
        m_selected = record->pathKey;
        // For "/a/b.txt" the folder is "/a" and the whole path remains the selection.
        m_context = plat::Path::toFileQUrl(folderOfPath(record->pathKey));
        okAction();
        return;
    }
    // The walk's item names its folder once refreshed, on a worker.
    const QString selected = record->pathKey;
    // Passes copies of the record and its key, because the pointer into m_results may no longer
    // hold when the worker is done.
    makeItemsThen({*record}, [selected](MivSearchWindowController* self, const QList<MivFileDataPtr>& items) {
        self->m_selected = selected;
        const MivFileDataPtr parent = items.isEmpty() ? nullptr : items.first()->parent();
        // Without a folder, as for a missing parent or a network place, m_context stays the start
        // folder and the dialog is accepted all the same. m_selectedFolder is set only together
        // with the new URL, so the two agree.
        if (const std::optional<QUrl> folder = folderUrlOf(parent)) {
            self->m_context = *folder;
            self->m_selectedFolder = parent;
        }
        self->okAction();
    });
}

void MivSearchWindowController::viewSelectedFile()
{
    const MivSearchRecord* record = lastSelectedRecord();
    if (!record || record->isGroup() || record->fileDir || m_dialog->makingItems)
        return;
    // Find in the viewer starts with what was searched for.
    if (const std::shared_ptr<MivContext> settings = MivContext::context()) {
        const QString text = m_dialog->textToFindComboField->currentText();
        settings->setDictObject(text, kTextKey);
        // Written as 1 or 0 like in closeData, since the same key is read back through isOn.
        settings->setDictObject(qint64(m_dialog->contentRegexp->isChecked() ? 1 : 0), kTextRegexpKey);
    }
    QList<MivSearchRecord> sources;
    appendSources(*record, sources);
    // The settings are asked again when the items arrive rather than captured before. Without an
    // opener or an item nothing happens. The dialog stays open, unlike after Go To.
    makeItemsThen(sources, [](MivSearchWindowController*, const QList<MivFileDataPtr>& items) {
        const std::shared_ptr<MivContext> settings = MivContext::context();
        const auto opener = settings ? settings->fileOperationContext() : nullptr;
        if (opener && !items.isEmpty())
            opener->openFile(items.first(), 0);
    });
}

void MivSearchWindowController::feedToListbox()
{
    if (!m_dialog || m_dialog->searching || m_dialog->makingItems || m_results.isEmpty())
        return;
    QList<MivSearchRecord> sources;
    // Feed takes all results, not the selection, with groups replaced by their members. as_const
    // keeps the loop from detaching the list, which would copy it if it is shared.
    for (const MivSearchRecord& record : std::as_const(m_results))
        appendSources(record, sources);
    makeItemsThen(sources, [](MivSearchWindowController* self, const QList<MivFileDataPtr>& items) {
        // Set before okAction, so that the items are in place when the dialog is accepted.
        self->m_paths = items;
        self->okAction();
    });
}

// Makes items from copies of the records on a worker and passes them to the handler on the main
// thread. The handler is dropped if the dialog was closed meanwhile. Callers test makingItems
// first, as one such job runs at a time.
void MivSearchWindowController::makeItemsThen(const QList<MivSearchRecord>& sources, ItemsHandler then)
{
    Dialog& d = *m_dialog;
    d.makingItems = true;
    for (QPushButton* button : {d.gotoButton, d.viewButton, d.feedButton, d.searchButton})
        button->setEnabled(false);
    // The worker only carries this pointer along. It is tested and used on the main thread, where
    // the controller lives.
    QPointer<MivSearchWindowController> self(this);
    MivExec::addOperationWithBlock(plat::detail::withCompletion(
                                       [self, sources, then] {
                                           // The slow part, away from the main thread. It works on
                                           // the captured copies and does not touch the dialog or
                                           // m_results.
                                           const QList<MivFileDataPtr> items = makeItems(sources);
                                           MivExec::runAsyncOnMainThread([self, items, then] {
                                               // Cancelled meanwhile: the items have no dialog.
                                               if (self && self->m_dialog && self->isWindowLoaded()
                                                   && self->window()->isVisible())
                                                   then(self.data(), items);
                                           });
                                       },
                                       [self] {
                                           MivExec::runAsyncOnMainThread([self] {
                                               // Separate from the handler's test above: a dialog
                                               // that is hidden but still exists must also leave
                                               // the busy state, or its buttons would stay disabled
                                               // when it is shown again.
                                               if (!self || !self->m_dialog)
                                                   return;
                                               self->m_dialog->makingItems = false;
                                               self->m_dialog->feedButton->setEnabled(!self->m_results.isEmpty());
                                               // Settles Go To, View and Search according to the
                                               // selection as it is now, which may have changed
                                               // during the work.
                                               self->doSelectionChanged();
                                           });
                                       }),
                                   MivExec::sharedOperationQueue());
}

void MivSearchWindowController::didEncodingSelected(const QVariantMap& selected, QObject* sender)
{
    // Choices made for another pop-up are ignored, and so is a choice that carries no value.
    if (!m_dialog || sender != m_dialog->encodingPopupButton)
        return;
    const QVariant value = selected.value(QStringLiteral("Value"));
    if (value.isValid())
        m_dialog->encodingPopupButton->setupEncoding(value.toULongLong(), false);
}

// Ends a running search and stores the controls' values for the next dialog. The stop comes before
// the early returns, so a search is ended even where there is no dialog or no settings to write
// to.
void MivSearchWindowController::closeData()
{
    doStop();
    if (!m_dialog)
        return;
    const std::shared_ptr<MivContext> settings = MivContext::context();
    if (!settings)
        return;
    const Dialog& d = *m_dialog;
    const auto state = [](const QCheckBox* box) { return qint64(box->isChecked() ? 1 : 0); };
    settings->setDictObject(QVariant::fromValue(d.encodingPopupButton->selectedEncoding()), kEncodingKey);
    QVariantList rules;
    // Stores the rules that are switched off too, with their state, so the user finds them again.
    for (const MivSearchExclusionItem& rule : d.exclusions)
        rules.append(QVariant::fromValue(rule));
    settings->setDictObject(rules, kExclusionsKey);
    QStringList history;
    // startSearch has already ordered and shortened the items, so they are stored as they are. The
    // current text has its own key below, since it may not have been searched for.
    for (int i = 0; i < d.textToFindComboField->count(); ++i)
        history.append(d.textToFindComboField->itemText(i));
    settings->setDictObject(history, kHistoryKey);
    settings->setDictObject(d.textToFindComboField->currentText(), kTextKey);
    settings->setDictObject(d.filePatternField->text(), kPatternKey);
    // Stores the number last typed even when the field is empty now, so the next dialog shows it
    // again.
    settings->setDictObject(d.sizert, kSizertKey);
    settings->setDictObject(d.oldert, kOldertKey);
    settings->setDictObject(qint64(d.depthStepper->value()), kDepthKey);
    // The tag is stored, not the item's position; selectTag finds it again even if the items
    // change their order.
    settings->setDictObject(qint64(selectedTag(d.bytesFiled)), kBytesFiledKey);
    settings->setDictObject(qint64(selectedTag(d.sizeOperation)), kSizeOperationKey);
    settings->setDictObject(qint64(selectedTag(d.daysCombo)), kDaysComboKey);
    settings->setDictObject(state(d.caseSensitiveField), kCaseSensitiveKey);
    settings->setDictObject(state(d.caseSensitiveNameField), kNameCaseSensitiveKey);
    settings->setDictObject(state(d.regExpField), kRegexpKey);
    settings->setDictObject(state(d.wholeWordsOnly), kWholeWordsKey);
    settings->setDictObject(state(d.contentRegexp), kTextRegexpKey);
    settings->setDictObject(state(d.textToFindCheck), kTextToFindCheckKey);
    // For a server the box is disabled and was not loaded from the settings. Storing it would
    // overwrite the choice made for local folders.
    if (m_context.isLocalFile())
        settings->setDictObject(state(d.searchInArchives), kInArchivesKey);
}
