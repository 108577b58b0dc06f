/*
 * Fills a dockable drawer with what is known about the highlighted item: quick fields at once, and
 * metadata, preview and folder size after a short delay. updateFileInfo() sets the quick fields
 * and starts the timer; updateData() then loads the expanded sections, and opening a section later
 * loads that one alone. Slow reads run on a private concurrent queue and post their results back
 * to the GUI thread. There m_generation and isCurrent() decide whether a result still fits the
 * highlight or is dropped. A preview may need a temporary local copy, which the drawer holds in
 * m_previewCopy and must release.
 */
#include "app/inspector/MivInfoDrawerController.h"

#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "FileData/Formatters/MivPermsFormatter.h"
#include "FileData/IMivCopyFile.h"
#include "FileData/IMivFileDataUpdateDelegate.h"
#include "FileData/IMivUrlFile.h"
#include "FileData/Local/MivMetadata.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileUtils.h"
#include "FileData/Transfer/MivFileDataLoader.h"
#include "app/inspector/MivInspectorSection.h"
#include "app/inspector/MivPreviewCache.h"
#include "app/operations/MivLocalCopies.h"
#include "app/settings/MivContext.h"
#include "app/views/MivIconRenderer.h"
#include "app/views/MivImageRendering.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Path.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QProgressBar>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

const QString MivInfoDrawerController::kDrawerStateKey = QStringLiteral("FileInfoDrawerState");
// The order is that of the sections arrays in restoreSections() and sectionToggled(), which pair
// key and section by index. Reordering one alone would restore the state of one section onto
// another.
const char* const MivInfoDrawerController::kSectionKeys[4] = {"GeneralViewExpanded", "PreviewViewExpanded",
                                                               "MetadataViewExpanded", "CommentsViewExpanded"};

namespace {

const QString kMissing = QStringLiteral("---");

// Searched as one string by isExcludedAttribute(), so the separators and the stray blank after a
// comma carry no meaning.
const char* const kExcludedAttributes =
    "kMDItemAttributeChangeDate,kMDItemContentType,kMDItemContentTypeTree,kMDItemLastUsedDate,"
    "kMDItemContentCreationDate, kMDItemContentModificationDate,kMDItemDateAdded,kMDItemFSName,"
    "kMDItemDisplayName,kMDItemPath,kMDItemFSSize,kMDItemFSCreationDate,kMDItemFSContentChangeDate,"
    "kMDItemFSOwnerUserID,kMDItemFSOwnerGroupID,kMDItemFSExists,kMDItemFSIsReadable,kMDItemFSIsWriteable,"
    "kMDItemFSHasCustomIcon,kMDItemFSIsExtensionHidden,kMDItemFSIsStationery,kMDItemFSInvisible,kMDItemFSLabel,"
    "kMDItemFSNodeCount,kMDItemFSFinderFlags,kMDItemFSCreatorCode,kMDItemFSTypeCode,kMDItemUseCount,"
    "kMDItemUsedDates,kMDItemKind,kMDItemPhysicalSize,_kMDItemOwnerUserID,kMDItemUseCount,kMDItemLogicalSize,"
    "kMDItemDownloadedDate,kMDItemFinderComment,kMDItemUserTags,kMDItemOMUserTags";

// Object names of the value labels, in step with the titles array in build(). The other methods
// find a label through field() by these exact names and use the pointer unchecked, so a name
// changed here must change there too.
const char* const kFieldNames[] = {"fileName", "modifiedDate", "kindField", "sizeField", "createdField",
                                   "modifiedField", "whereField", "permissionField", "ownerField", "groupField"};

QString orMissing(const QString& text) { return text.isEmpty() ? kMissing : text; }

QString dateText(const QDateTime& date)
{
    return date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::ShortFormat) : kMissing;
}

// Receives a folder's size count; forwards while the drawer lives.
class SizeDelegate : public IMivFileDataUpdateDelegate
{
public:
    explicit SizeDelegate(std::function<void(const MivFileDataPtr&)> receiver) : m_receiver(std::move(receiver)) {}
    void didUpdateSizeData(const MivFileDataPtr& data) override
    {
        if (m_receiver)
            m_receiver(data);
    }
    // The count is not stopped from here when the highlight moves on; didUpdateSizeData() drops an
    // answer that comes for another item.
    bool updateSizeCancelled() const override { return false; }

private:
    std::function<void(const MivFileDataPtr&)> m_receiver;
};

// Plain values that carry a read from the queue to the GUI thread. exists tells an item that is
// gone from one that merely has no metadata; both come with an empty comment and no rows.
struct MetadataResult
{
    bool exists = false;
    QString comment;
    QList<QPair<QString, QString>> rows;
};

// Runs on the drawer's queue and touches no widget. Each early return hands back what is known so
// far, so a remote item or one without metadata still reports that it exists.
MetadataResult readMetadata(const MivFileDataPtr& item)
{
    MetadataResult result;
    result.exists = item->exists();
    if (!result.exists || !item->isLocalFile())
        return result;
    const auto metadata = MivMetadata::metadataForPath(item->sourcePath());
    if (!metadata)
        return result;
    const auto values = metadata->valueStrings();
    if (values)
        result.comment = values->value(QStringLiteral("kMDItemFinderComment"));
    const auto attributes = metadata->attributes();
    const auto names = metadata->attributeNames();
    if (!attributes)
        return result;
    for (const QString& attribute : *attributes) {
        if (MivInfoDrawerController::isExcludedAttribute(attribute))
            continue;
        // Without a readable name for the attribute its raw key is shown, and a missing value
        // becomes the placeholder, so the row is kept either way.
        const QString name = names ? names->value(attribute, attribute) : attribute;
        const QString value = values ? values->value(attribute) : QString();
        result.rows.append({name, orMissing(value)});
    }
    return result;
}

// An item of another place is previewed from a local copy when it is a
// file small enough to copy for that.
bool copiedForPreview(const MivFileDataPtr& item)
{
    // A negative size, which the size field shows as missing, rules the copy out because it can't
    // be held against the limit. A size of exactly kPreviewCopyLimit is still copied.
    return !item->isLocalFile() && !item->folder() && item->size() >= 0
           && item->size() <= MivInfoDrawerController::kPreviewCopyLimit
           && dynamic_cast<const IMivCopyFile*>(item.get()) != nullptr;
}

} // namespace

// Held by shared_ptr both in the controller and in each running preview task, so a task can finish
// its copy and use the mutex after the drawer is destroyed.
struct MivInfoDrawerController::PreviewLoader
{
    plat::Mutex mutex;
    std::shared_ptr<MivFileDataLoader> loader MIV_GUARDED_BY(mutex);

    // The loader of a newer preview takes the place of the last one, which
    // stops at its next chunk.
    std::shared_ptr<MivFileDataLoader> replace(std::shared_ptr<MivFileDataLoader> next)
    {
        // Cancelling and swapping happen under one lock, so two threads can't displace the same
        // loader and leave another running uncancelled. Passing null cancels the current load and
        // puts nothing in its place.
        plat::MutexLock guard(mutex);
        if (loader)
            loader->cancel();
        loader = std::move(next);
        return loader;
    }

    // A local copy of the item in a temporary folder of its own, registered
    // so that the program's end removes what the drawer did not; empty when
    // the copy failed or was cancelled (nothing is left then).
    QString copy(const MivFileDataPtr& item)
    {
        const QString folder = MivFileUtils::createLocalTempDir();
        if (folder.isNull())
            return QString();
        // Named by the extension alone: the renderer goes by it, and the
        // server's name never becomes a local path.
        const QString extension = MivFileUtils::resolveExtension(item->realPath());
        // The extension comes from the item's own path, so one with a slash or a NUL is dropped.
        // An extension of "pdf" gives preview.pdf in the new folder; a dropped or empty one gives
        // plain "preview".
        const bool plainExtension =
            !extension.isEmpty() && !extension.contains(QLatin1Char('/')) && !extension.contains(QChar(u'\0'));
        const QString target =
            folder + QStringLiteral("/preview") + (plainExtension ? QLatin1Char('.') + extension : QString());
        // This local reference keeps the loader alive through loadToFile(), even when a newer
        // preview replaces it in the member meanwhile. The lock isn't held during the load, which
        // is what lets replace() cancel it.
        const std::shared_ptr<MivFileDataLoader> mine = replace(std::make_shared<MivFileDataLoader>(item, nullptr));
        plat::Error error;
        const bool loaded = mine->loadToFile(target, &error);
        if (!loaded) {
            // A failed or cancelled load leaves nothing in the folder.
            MIV_LOG_INFO(QStringLiteral("No preview copy of %1: %2").arg(item->description(), error.description()));
            ::rmdir(plat::Path::toNative(folder).constData());
            return QString();
        }
        // Registered once the file is complete. From here the caller has to pass the returned path
        // to MivLocalCopies::remove() when it is done with it.
        MivLocalCopies::add(folder, target);
        return target;
    }
};

MivInfoDrawerController::MivInfoDrawerController(QObject* parent, QMainWindow* window, SelectedItem selectedItem)
    : QObject(parent)
    , m_window(window)
    , m_selectedItem(std::move(selectedItem))
    , m_queue(MivExec::createConcurrentDispatchQueueWithName("com.quorvex.mivo.info-drawer"))
    , m_previewLoader(std::make_shared<PreviewLoader>())
{
    const QPointer<MivInfoDrawerController> self(this);
    // The answer is moved to the main thread before the controller is touched, and self is tested
    // there because the drawer may have been destroyed while a folder was being counted.
    m_sizeDelegate = std::make_shared<SizeDelegate>([self](const MivFileDataPtr& item) {
        MivExec::runOnMainThreadAsync([self, item] {
            if (self)
                self->didUpdateSizeData(item);
        });
    });
    // The order matters: restoreSections() sets the state of sections that build() creates.
    build();
    restoreSections();
}

MivInfoDrawerController::~MivInfoDrawerController()
{
    // Cancels a copy in progress. A task that ends after this finds self null and removes its own
    // copy; the copy already taken over is released below.
    m_previewLoader->replace(nullptr);
    releasePreviewCopy();
}

void MivInfoDrawerController::build()
{
    m_dock = new QDockWidget(tr("Info"), m_window);
    m_dock->setObjectName(QStringLiteral("leftDrawer"));
    m_dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    auto* scroll = new QScrollArea(m_dock);
    scroll->setWidgetResizable(true);
    auto* container = new QWidget(scroll);
    container->setObjectName(QStringLiteral("inspectorContainer"));
    auto* layout = new QVBoxLayout(container);

    auto* general = new QWidget();
    auto* form = new QFormLayout(general);
    m_icon = new QLabel(general);
    m_icon->setObjectName(QStringLiteral("imageIcon"));
    m_icon->setFixedSize(48, 48);
    form->addRow(m_icon);
    // Marked for translation here and translated by tr() where the row is added. The entries match
    // kFieldNames by index, so the two arrays grow or shrink together, along with the loop count.
    const char* const titles[] = {QT_TR_NOOP("Name:"),     QT_TR_NOOP("Modified:"), QT_TR_NOOP("Kind:"),
                                  QT_TR_NOOP("Size:"),     QT_TR_NOOP("Created:"),  QT_TR_NOOP("Modified:"),
                                  QT_TR_NOOP("Where:"),    QT_TR_NOOP("Permissions:"), QT_TR_NOOP("Owner:"),
                                  QT_TR_NOOP("Group:")};
    for (int i = 0; i < 10; ++i) {
        auto* value = new QLabel(kMissing, general);
        value->setObjectName(QString::fromLatin1(kFieldNames[i]));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        // The name and its date head the section; the rest are labelled rows.
        if (i < 2)
            form->addRow(value);
        else
            form->addRow(tr(titles[i]), value);
    }

    auto* preview = new QWidget();
    auto* previewLayout = new QVBoxLayout(preview);
    m_previewImage = new QLabel(preview);
    m_previewImage->setObjectName(QStringLiteral("quickLookImage"));
    m_previewImage->setMinimumSize(kPreviewSize);
    m_previewImage->setAlignment(Qt::AlignCenter);
    previewLayout->addWidget(m_previewImage);
    m_previewSpinner = new QProgressBar(preview);
    m_previewSpinner->setObjectName(QStringLiteral("previewLoaderSpinner"));
    // An equal minimum and maximum turns the bar into a busy indicator without a percentage.
    m_previewSpinner->setRange(0, 0);
    m_previewSpinner->setTextVisible(false);
    m_previewSpinner->setMaximumHeight(6);
    m_previewSpinner->hide();
    previewLayout->addWidget(m_previewSpinner);

    m_metadataTable = new QTableWidget(0, 2);
    m_metadataTable->setObjectName(QStringLiteral("metadataTable"));
    m_metadataTable->horizontalHeader()->setStretchLastSection(true);
    m_metadataTable->verticalHeader()->hide();
    m_metadataTable->horizontalHeader()->hide();
    m_metadataTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_metadataTable->setMinimumHeight(120);

    m_commentsText = new QLabel();
    m_commentsText->setObjectName(QStringLiteral("commentsTextField"));
    m_commentsText->setWordWrap(true);
    m_commentsText->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_general = new MivInspectorSection(tr("General"), general, container);
    m_preview = new MivInspectorSection(tr("Preview"), preview, container);
    m_metadata = new MivInspectorSection(tr("More info"), m_metadataTable, container);
    m_comments = new MivInspectorSection(tr("Comment"), m_commentsText, container);
    for (MivInspectorSection* section : {m_general, m_preview, m_metadata, m_comments}) {
        layout->addWidget(section);
        connect(section, &MivInspectorSection::expandedChanged, this,
                [this, section](bool expanded) { sectionToggled(section, expanded); });
    }
    layout->addStretch(1);
    scroll->setWidget(container);
    m_dock->setWidget(scroll);
    m_dock->setMinimumWidth(260);
    if (m_window)
        m_window->addDockWidget(Qt::LeftDockWidgetArea, m_dock);
    // Hidden before the connection below exists, so this first hide isn't taken for the user
    // closing the drawer.
    m_dock->hide();
    // The dock's own close button closes the drawer as the toggle does. The
    // window is asked as the dock's parent widget: a closing main window
    // hides its docks from inside its destructor, when it is no main window
    // any more.
    connect(m_dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        const QWidget* host = m_dock->parentWidget();
        // A hidden or minimised main window must not count as closing the drawer, so the host has
        // to be visible. The signal also reports false for a dock behind another tab, which is why
        // the dock itself is asked as well. When setInfoShowed() does the hiding, m_infoShowed is
        // already false and nothing is repeated.
        if (!visible && m_infoShowed && host && host->isVisible() && !m_dock->isVisible())
            setInfoShowed(false);
    });
}

void MivInfoDrawerController::restoreSections()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    const QVariantMap store = context->dict();
    MivInspectorSection* sections[] = {m_general, m_preview, m_metadata, m_comments};
    for (int i = 0; i < 4; ++i) {
        const QVariant value = store.value(QString::fromLatin1(kSectionKeys[i]));
        // A section without a stored value keeps the state it was built with.
        if (value.isValid()) {
            // Without the blocker setExpanded() would reach sectionToggled(), which writes the
            // value just read back to the store.
            const QSignalBlocker blocker(sections[i]);
            sections[i]->setExpanded(value.toBool());
        }
    }
}

void MivInfoDrawerController::sectionToggled(MivInspectorSection* section, bool expanded)
{
    MivInspectorSection* sections[] = {m_general, m_preview, m_metadata, m_comments};
    if (const auto context = MivContext::context()) {
        for (int i = 0; i < 4; ++i) {
            if (sections[i] == section)
                context->setDictObject(expanded, QString::fromLatin1(kSectionKeys[i]));
        }
    }
    // A section opened by the user is loaded at once, without the delay, and the other open
    // sections are left as they are. Collapsing stores the state and loads nothing.
    if (expanded && m_infoShowed && m_selectedItem)
        updateData(m_selectedItem(), section);
}

QLabel* MivInfoDrawerController::field(const QString& name) const
{
    // Gives null for a name no label in the dock has.
    return m_dock->findChild<QLabel*>(name);
}

void MivInfoDrawerController::showHideInfo() { setInfoShowed(!m_infoShowed); }

void MivInfoDrawerController::setInfoShowed(bool shown)
{
    if (shown == m_infoShowed)
        return;
    // Changed before anything else runs: updateFileInfo() returns early while it is false, and the
    // visibility handler of the dock would take the hide below for a click on the close button
    // while it is true.
    m_infoShowed = shown;
    if (const auto context = MivContext::context())
        context->setDictObject(shown ? 2 : 1, kDrawerStateKey);
    if (shown) {
        m_dock->show();
        MIV_LOG_INFO(QStringLiteral("[MivInfoDrawerController] Drawer opened: %1").arg(m_dock->objectName()));
        if (m_selectedItem)
            updateFileInfo(m_selectedItem());
    } else {
        m_updateInfoViewTimer.stop();
        // Loads already on the queue can't be called back; the new generation makes their results
        // stale, so a late preview copy is removed instead of kept.
        ++m_generation;
        releasePreviewCopy();
        m_dock->hide();
        MIV_LOG_INFO(QStringLiteral("[MivInfoDrawerController] Drawer closed: %1").arg(m_dock->objectName()));
    }
    Q_EMIT shownChanged(shown);
}

void MivInfoDrawerController::updateFileInfo(const MivFileDataPtr& item)
{
    if (!item || !m_infoShowed)
        return;
    item->requestDataForFileInfo();
    m_icon->setPixmap(MivIconRenderer::pixmapFor(item->icon(), m_icon->size(), m_icon->devicePixelRatioF()));
    // The slow sections of an earlier highlight are of no use any more.
    ++m_generation;
    releasePreviewCopy();
    // The null section asks for all expanded sections. The highlight can change during the delay,
    // so updateData() checks the item again when the timer fires.
    m_updateInfoViewTimer.start(kSlowDelay, [this, item] { updateData(item, nullptr); });
    field(QStringLiteral("fileName"))->setText(item->name());
    field(QStringLiteral("modifiedDate"))->setText(dateText(item->modificationDate()));
    field(QStringLiteral("kindField"))->setText(orMissing(item->type()));
    // A size below 0 is not known yet. For a folder the line can be filled in later, when the
    // count started by updateDataInternal() answers through didUpdateSizeData().
    if (item->size() < 0)
        field(QStringLiteral("sizeField"))->setText(kMissing);
    else
        updateSizeInfo(item);
    field(QStringLiteral("createdField"))->setText(dateText(item->creationDate()));
    field(QStringLiteral("modifiedField"))->setText(dateText(item->modificationDate()));
    const PermsDataPtr perms = item->perms();
    field(QStringLiteral("permissionField"))->setText(perms ? orMissing(MivPermsFormatter::processPermissions(perms.get()))
                                                            : kMissing);
    const MivFileDataPtr parent = item->parent();
    field(QStringLiteral("whereField"))->setText(parent ? orMissing(parent->displayInfo()) : kMissing);
    field(QStringLiteral("ownerField"))->setText(orMissing(item->owner()));
    field(QStringLiteral("groupField"))->setText(orMissing(item->group()));
}

QString MivInfoDrawerController::sizeLine(qint64 size, qint64 physicalSize)
{
    // The locale is fixed so that the group separator is a comma whatever the system uses. It is
    // then replaced by a no-break space, which also keeps the word-wrapped label from splitting
    // the number: 1234567 becomes 1,234,567 and then 1 234 567.
    QLocale locale(QLocale::English, QLocale::UnitedStates);
    QString grouped = locale.toString(size);
    grouped.replace(QLatin1Char(','), QChar(0x00A0));
    return tr("%1 B (%2 on disc)").arg(grouped, MivFileSizeFormatter::convertSize(physicalSize, 3));
}

void MivInfoDrawerController::updateSizeInfo(const MivFileDataPtr& item)
{
    field(QStringLiteral("sizeField"))->setText(sizeLine(item->size(), item->physicalSize()));
}

bool MivInfoDrawerController::isCurrent(const MivFileDataPtr& item) const
{
    // Asks for the selection anew on each call. The same item may be represented by another object
    // after a new listing, so isEqual() is tried when the pointers differ; no item or no selection
    // gives false.
    const MivFileDataPtr current = m_selectedItem ? m_selectedItem() : nullptr;
    return item && current && (current == item || current->isEqual(item.get()));
}

bool MivInfoDrawerController::isExcludedAttribute(const QString& attribute)
{
    return QString::fromLatin1(kExcludedAttributes).contains(attribute);
}

void MivInfoDrawerController::updateData(const MivFileDataPtr& item, MivInspectorSection* section)
{
    // Guards both ways in, the timer and a toggled section: nothing is loaded for a closed drawer
    // or for an item that is no longer selected.
    if (!m_infoShowed || !isCurrent(item))
        return;
    updateDataInternal(item, section);
}

void MivInfoDrawerController::updateDataInternal(const MivFileDataPtr& item, MivInspectorSection* section)
{
    if (!section)
        ++m_slowLoads;
    m_lastLoaded = item;
    // A null section accepts each expanded one. With a section given it accepts that one alone:
    // when Preview is opened while More info is already open, the metadata isn't read again.
    const auto wanted = [section](MivInspectorSection* one) { return one->isExpanded() && (!section || section == one); };
    // Comment and attributes come from the same read, so one load serves both sections even when
    // both are wanted.
    if (wanted(m_comments) || wanted(m_metadata))
        loadMetadata(item);
    // A folder's size has to be counted; the result arrives through m_sizeDelegate and replaces
    // the text of the size field.
    if (wanted(m_general) && item->folder())
        item->updateSize(m_sizeDelegate);
    if (wanted(m_preview))
        loadPreview(item);
}

void MivInfoDrawerController::loadMetadata(const MivFileDataPtr& item)
{
    // Taken on the GUI thread when the load starts. A later highlight or a closed drawer raises
    // m_generation, and the comparison on return then fails.
    const quint64 generation = m_generation;
    const QPointer<MivInfoDrawerController> self(this);
    MivExec::runAsync(
        [self, item, generation] {
            const MetadataResult result = readMetadata(item);
            MivExec::runOnMainThreadAsync([self, item, generation, result] {
                // The generation catches a new highlight or a closed drawer; isCurrent() catches a
                // selection that moved before updateFileInfo() was called for it. self comes first
                // because the other two read through it.
                if (!self || generation != self->m_generation || !self->isCurrent(item))
                    return;
                ++self->m_metadataLoads;
                self->m_commentsText->setText(result.comment);
                // Emptied first, so rows of the item shown before don't stay among the new ones.
                self->m_metadataTable->setRowCount(0);
                for (const auto& [name, value] : result.rows) {
                    const int row = self->m_metadataTable->rowCount();
                    self->m_metadataTable->insertRow(row);
                    self->m_metadataTable->setItem(row, 0, new QTableWidgetItem(name));
                    self->m_metadataTable->setItem(row, 1, new QTableWidgetItem(value));
                }
                if (!result.exists) {
                    // Gone since it was listed: nothing of it is left to describe.
                    self->field(QStringLiteral("sizeField"))->setText(kMissing);
                    self->m_previewImage->clear();
                }
            });
        },
        m_queue);
}

void MivInfoDrawerController::loadPreview(const MivFileDataPtr& item)
{
    m_previewImage->clear();
    releasePreviewCopy();
    // A copy still being made for an earlier preview is of no use now.
    m_previewLoader->replace(nullptr);
    const auto* urlItem = dynamic_cast<const IMivUrlFile*>(item.get());
    // An item without a URL leaves the preview empty, and the spinner isn't started.
    if (!urlItem)
        return;
    const QUrl url = urlItem->fileURL();
    const QString key = item->pathKey();
    const QDateTime modified = item->modificationDate();
    const QSize size = kPreviewSize;
    const quint64 generation = m_generation;
    // Decided here, on the GUI thread, and passed along as a flag; the task tries the URL itself
    // before it falls back on a copy.
    const bool copied = copiedForPreview(item);
    const QPointer<MivInfoDrawerController> self(this);
    m_previewSpinner->show();
    // Counts overlapping loads. With two running, the first to end brings it from 2 to 1 and the
    // spinner stays; the second brings it to 0 and hides it.
    ++m_previewsLoading;
    MivExec::runAsync(
        [self, item, url, key, modified, size, generation, copied, loader = m_previewLoader] {
            // Stays empty unless the block below had to make a local copy, that is, when the URL
            // gave no image and the item qualifies for copying.
            QString copy;
            const QImage image = MivPreviewCache::shared().previewFor(key, modified, size, [&] {
                QImage made = MivImageRendering::imageWithPreviewOfFileAtURL(url, size, false);
                if (made.isNull() && copied) {
                    copy = loader->copy(item);
                    if (!copy.isEmpty())
                        made = MivImageRendering::imageWithPreviewOfFileAtPath(copy, size, false);
                }
                return made;
            });
            MivExec::runOnMainThreadAsync([self, item, image, generation, copy] {
                // Counted down before the check for a stale result, because stale loads were
                // counted too; otherwise the spinner would keep running after a change of
                // highlight.
                if (self && --self->m_previewsLoading == 0)
                    self->m_previewSpinner->hide();
                const bool current = self && generation == self->m_generation && self->isCurrent(item);
                if (!current) {
                    // With the result dropped nobody else knows this path, so the copy is removed
                    // here, also when the controller is gone.
                    MivLocalCopies::remove(copy);
                    return;
                }
                // The drawer takes over the copy; releasePreviewCopy() removes it at the next
                // highlight, the next preview load, on closing or on destruction.
                self->m_previewCopy = copy;
                self->showPreview(item, image);
            });
        },
        m_queue);
}

void MivInfoDrawerController::showPreview(const MivFileDataPtr& item, const QImage& image)
{
    // Without a preview the item's icon stands in for it.
    const QPixmap picture =
        image.isNull() ? MivIconRenderer::pixmapFor(item->icon(), kPreviewSize, m_previewImage->devicePixelRatioF())
                       : QPixmap::fromImage(image);
    // With neither a preview nor an icon the label stays as loadPreview() cleared it.
    if (picture.isNull())
        return;
    ++m_previewsShown;
    m_previewImage->setPixmap(picture);
}

void MivInfoDrawerController::releasePreviewCopy()
{
    if (m_previewCopy.isEmpty())
        return;
    // The member is emptied in the same step, so a second call finds nothing and the path is
    // handed over once.
    MivLocalCopies::remove(std::exchange(m_previewCopy, QString()));
}

void MivInfoDrawerController::didUpdateSizeData(const MivFileDataPtr& item)
{
    // The count may answer long after it was started. The generation isn't compared here: a size
    // belongs to the item, not to one load, so it is still right when the same item is highlighted
    // again.
    if (!item || !m_infoShowed || !isCurrent(item))
        return;
    updateSizeInfo(item);
}
