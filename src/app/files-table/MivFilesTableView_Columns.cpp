// Columns, their configuration dictionary, the sort order and the table's
// preferences.
#include "app/files-table/MivFilesTableView.h"

#include "app/files-table/MivDateCellDelegate.h"
#include "app/files-table/MivFilesTableHeaderView.h"
#include "app/files-table/MivPermsCellDelegate.h"
#include "app/files-table/MivSizeCellDelegate.h"
#include "FileData/Formatters/MivDateFormatter.h"
#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "FileData/Formatters/MivPermsFormatter.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/settings/MivContext.h"
#include "platform/Color.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// These keys fix the shape of the configuration dictionary. "cols" maps each column identifier to
// a dictionary of idx, wdh and hdn, and "sort" holds key, asc and dta. columnConfiguration writes
// them and applyConfiguration reads them back. The "cols" part is also what gets stored as the
// remembered layout, so a renamed key would leave stored layouts unread.
const QString kCols = QStringLiteral("cols");
const QString kSort = QStringLiteral("sort");
const QString kIdx = QStringLiteral("idx");
const QString kWdh = QStringLiteral("wdh");
const QString kHdn = QStringLiteral("hdn");
const QString kKey = QStringLiteral("key");
const QString kAsc = QStringLiteral("asc");
const QString kDta = QStringLiteral("dta");
const QString kNameColumn = QStringLiteral("kol_name");
const QString kExtColumn = QStringLiteral("kol_ext");

// The type must match exactly, with no conversion: value() on any other type would yield a
// default-constructed criterion that the caller could not tell from a stored one.
std::optional<plat::SortCriterion> descriptorIn(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<plat::SortCriterion>())
        return std::nullopt;
    return value.value<plat::SortCriterion>();
}

// A colour of the settings' colour scheme: a plain colour or a named system
// colour, resolved against the view's palette now.
QColor schemeColor(const QVariantMap& colors, const QString& key, const QPalette& palette)
{
    const QVariant value = colors.value(key);
    if (value.metaType() == QMetaType::fromType<plat::Color>())
        return value.value<plat::Color>().resolved(palette);
    if (value.metaType() == QMetaType::fromType<QColor>())
        return value.value<QColor>();
    // A missing key or a value of another type ends here with an invalid colour. updatePreferences
    // relies on that: it then takes the palette's base colour for the background and draws no
    // stripes for the alternate colour.
    return {};
}

} // namespace

const QString MivFilesTableView::kColumnLayoutKey = QStringLiteral("FilesTableColumnLayout");

// Answers the logical index, which stays the same when the user moves columns, or -1 for an
// unknown identifier. Callers test for -1 before they index m_columns.
int MivFilesTableView::columnForIdentifier(const QString& identifier) const
{
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).identifier == identifier)
            return int(i);
    }
    return -1;
}

QString MivFilesTableView::identifierForColumn(int logicalIndex) const
{
    return logicalIndex >= 0 && logicalIndex < m_columns.size() ? m_columns.at(logicalIndex).identifier : QString();
}

void MivFilesTableView::setColumnTitle(const QString& identifier, const QString& title)
{
    const int column = columnForIdentifier(identifier);
    if (column < 0)
        return;
    m_columns[column].title = title;
    // The title is held twice, in m_columns for columnTitle and in the header for display, so both
    // have to change together.
    m_header->setSectionTitle(column, title);
}

QString MivFilesTableView::columnTitle(int logicalIndex) const
{
    return logicalIndex >= 0 && logicalIndex < m_columns.size() ? m_columns.at(logicalIndex).title : QString();
}

void MivFilesTableView::setSortCriterionPrototype(const QString& identifier, const plat::SortCriterion& prototype)
{
    const int column = columnForIdentifier(identifier);
    if (column >= 0)
        m_columns[column].sortCriterionPrototype = prototype;
}

// --- Configuration ---

QVariantMap MivFilesTableView::columnConfiguration() const
{
    QVariantMap cols;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const bool hidden = m_header->isSectionHidden(int(i));
        // Qt reports a size of 0 for a hidden section, so a hidden column writes the width kept in
        // m_columns instead. A column 80 wide that is then hidden is saved as 80, and has that
        // width again when it is shown.
        cols.insert(m_columns.at(i).identifier,
                    QVariantMap{{kIdx, QVariant::fromValue<quint64>(quint64(m_header->visualIndex(int(i))))},
                                {kHdn, hidden},
                                {kWdh, hidden ? m_columns.at(i).width : double(m_header->sectionSize(int(i)))}});
    }
    QVariantMap configuration{{kCols, cols}};
    // Without a current sort the "sort" entry is left out entirely, and applyConfiguration then
    // leaves the table's order as it is.
    if (m_sortData) {
        configuration.insert(kSort, QVariantMap{{kKey, m_sortData->key},
                                                {kAsc, m_sortData->ascending},
                                                {kDta, QVariant::fromValue(*m_sortData)}});
    }
    return configuration;
}

void MivFilesTableView::applyConfiguration(const QVariantMap& configuration, MivFilesTableDataController* controller)
{
    const auto colsEntry = configuration.constFind(kCols);
    if (colsEntry == configuration.constEnd())
        return;

    struct Entry
    {
        int column;
        qint64 index;
        QVariantMap values;
    };
    std::vector<Entry> entries;
    const QVariantMap cols = colsEntry->toMap();
    for (auto it = cols.constBegin(); it != cols.constEnd(); ++it) {
        // Identifiers this table does not have are skipped, so a dictionary made for another set
        // of columns still applies as far as it fits.
        const int column = columnForIdentifier(it.key());
        if (column < 0)
            continue;
        // A missing idx reads as 0 and sends the column to the front. Entries with equal targets
        // keep the dictionary's key order because the sort is stable.
        const QVariantMap values = it.value().toMap();
        entries.push_back({column, values.value(kIdx).toLongLong(), values});
    }
    // Each move shifts the sections between its ends; placing the columns
    // in ascending target order never disturbs one already placed, whatever
    // order the dictionary yields its keys in.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });

    for (const Entry& entry : entries) {
        const int last = m_header->count() - 1;
        // Clamping happens in 64 bits before the cast, so a huge stored index cannot wrap. With
        // five columns an index of 9 becomes 4. qMax keeps the upper bound at 0 for an empty
        // header, as std::clamp needs bounds in order.
        const int to = int(std::clamp<qint64>(entry.index, 0, qMax(0, last)));
        // The current position is looked up afresh for each entry, because the moves before it may
        // have shifted this column.
        const int from = m_header->visualIndex(entry.column);
        if (from >= 0 && from != to)
            m_header->moveSection(from, to);
        // Absent or non-positive widths leave the column alone. That is how a remembered layout,
        // which carries no width for the name column, keeps the width that follows the window.
        if (entry.values.contains(kWdh)) {
            const double width = entry.values.value(kWdh).toDouble();
            if (width > 0) {
                m_columns[entry.column].width = width;
                m_header->resizeSection(entry.column, int(std::lround(width)));
            }
        }
        const bool hidden = entry.values.value(kHdn).toBool();
        // The header is touched only when visibility really changes. A column that reappears is
        // given its width from m_columns, which the step above may just have updated. A missing
        // hdn reads as false and shows the column.
        if (hidden != m_header->isSectionHidden(entry.column)) {
            m_header->setSectionHidden(entry.column, hidden);
            if (!hidden)
                m_header->resizeSection(entry.column, int(std::lround(m_columns.at(entry.column).width)));
            m_columns[entry.column].hidden = hidden;
            // Showing or hiding the extension column decides whether names carry their extension,
            // so the name binding is worked out again at once.
            if (controller && m_columns.at(entry.column).identifier == kExtColumn)
                updateColumnBindings(controller);
        }
    }

    const auto sortEntry = configuration.constFind(kSort);
    if (sortEntry == configuration.constEnd())
        return;
    const QVariantMap sort = sortEntry->toMap();
    const std::optional<plat::SortCriterion> data = descriptorIn(sort.value(kDta));
    // Applying the criterion already in force stops here, which spares a new sort and a
    // sortCriteriaChanged signal.
    if (data && m_sortData && *m_sortData == *data)
        return;
    const QString key = sort.value(kKey).toString();
    // Key and direction come from the plain entries; the stored criterion supplies only the
    // comparison. Without one, the comparison comes from the column sorting by that key, and if
    // there is no such column it stays Default.
    plat::SortCriterion descriptor{key, sort.value(kAsc).toBool(), plat::SortCriterion::Comparison::Default};
    if (data) {
        descriptor.comparison = data->comparison;
    } else if (const auto prototype = sortCriterionForSortKey(key)) {
        descriptor.comparison = prototype->comparison;
    }
    setSortCriteria({descriptor});
}

void MivFilesTableView::rememberColumnLayout() const
{
    const auto context = MivContext::context();
    if (!context)
        return;
    // Only the columns are stored, not the sort order. The name column loses its width here, since
    // a width from one window size would be wrong in another.
    QVariantMap cols = columnConfiguration().value(kCols).toMap();
    if (cols.contains(kNameColumn)) {
        QVariantMap name = cols.value(kNameColumn).toMap();
        name.remove(kWdh);
        cols.insert(kNameColumn, name);
    }
    context->setDictObject(cols, kColumnLayoutKey);
}

void MivFilesTableView::applyRememberedColumnLayout()
{
    const auto context = MivContext::context();
    const QVariantMap cols = context ? context->dict().value(kColumnLayoutKey).toMap() : QVariantMap();
    // The stored dictionary is wrapped under "cols" again, the form applyConfiguration expects. As
    // it has no "sort" entry, the current order is not touched.
    if (!cols.isEmpty())
        applyConfiguration(QVariantMap{{kCols, cols}}, m_controller);
}

void MivFilesTableView::updateColumnBindings(MivFilesTableDataController* controller)
{
    Q_UNUSED(controller);
    // Both columns must exist for the choice to mean anything; otherwise the key stays as it was.
    // The name cells read the key each time they fetch their text, so a repaint is enough to show
    // the change.
    const int ext = columnForIdentifier(kExtColumn);
    if (ext < 0 || columnForIdentifier(kNameColumn) < 0)
        return;
    // Names carry their extension exactly when no column shows it apart.
    m_nameBindingKey = m_header->isSectionHidden(ext) ? QStringLiteral("name") : QStringLiteral("displayName");
    viewport()->update();
}

// --- Sort order ---

int MivFilesTableView::columnForSortKey(const QString& key) const
{
    // A null QString compares equal to an empty one, so without this test a null key would match a
    // column whose prototype has an empty key.
    if (key.isNull())
        return -1;
    // The walk follows the visual order, so when two columns share a key the leftmost one wins,
    // and the answer can change after a move. Hidden columns count too.
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        if (logical >= 0 && logical < m_columns.size() && m_columns.at(logical).sortCriterionPrototype.key == key)
            return logical;
    }
    return -1;
}

std::optional<plat::SortCriterion> MivFilesTableView::sortCriterionForSortKey(const QString& key) const
{
    const int column = columnForSortKey(key);
    if (column < 0)
        return std::nullopt;
    // This is the column's prototype with its own direction, not the sort now in force, which
    // sortData gives.
    return m_columns.at(column).sortCriterionPrototype;
}

void MivFilesTableView::setSortCriteria(const QList<plat::SortCriterion>& descriptors)
{
    // The sort order is changed only through this method. The members are set before the
    // controller and the signal run, so a listener that asks for sortCriteria already gets the new
    // list, while the old one comes as the argument.
    const QList<plat::SortCriterion> old = m_sortCriteria;
    m_sortCriteria = descriptors;
    m_sortData = descriptors.isEmpty() ? std::nullopt : std::optional(descriptors.first());
    // An empty list, or a key no column sorts by, gives -1, for which Qt's header shows no sort
    // arrow.
    const int column = m_sortData ? columnForSortKey(m_sortData->key) : -1;
    m_header->setSortIndicator(column, m_sortData && !m_sortData->ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (m_controller)
        m_controller->setSortCriteria(descriptors);
    Q_EMIT sortCriteriaChanged(old);
}

bool MivFilesTableView::sortByColumnWithName(const QString& identifier)
{
    const int column = columnForIdentifier(identifier);
    if (identifier.isNull() || column < 0)
        return false;
    const plat::SortCriterion& prototype = m_columns.at(column).sortCriterionPrototype;
    // A repeated request flips the direction: ascending passes 1 and becomes descending, the next
    // passes 0 and becomes ascending again. The comparison in force is kept. A different key
    // starts from the column's prototype, whatever the direction was before.
    if (m_sortData && m_sortData->key == prototype.key)
        return changeSortOrder(m_sortData->ascending ? 1 : 0);
    setSortCriteria({prototype});
    return true;
}

bool MivFilesTableView::changeSortOrder(int order)
{
    if (!m_sortData || (order != 0 && order != 1))
        return false;
    // Asking for the direction already set still sorts again, emits the signal and answers true.
    setSortCriteria({plat::SortCriterion{m_sortData->key, order == 0, m_sortData->comparison}});
    return true;
}

QSet<QString> MivFilesTableView::hiddenColumnsForLoading() const
{
    // Columns whose values the lazy loading brings in, with the property it loads.
    static const QList<std::pair<QString, QString>> lazyColumns = {
        {QStringLiteral("kol_attr"), QStringLiteral("perms")},
        {QStringLiteral("kol_added_date"), QStringLiteral("addedDate")},
        {QStringLiteral("kol_kind"), QStringLiteral("type")},
        {QStringLiteral("kol_crt_date"), QStringLiteral("creationDate")},
        {QStringLiteral("kol_last_acc"), QStringLiteral("lastAccessDate")},
        {QStringLiteral("kol_stat_date"), QStringLiteral("stateChangeDate")},
        {QStringLiteral("kol_owner"), QStringLiteral("owner")},
        {QStringLiteral("kol_group"), QStringLiteral("group")},
    };
    QSet<QString> hidden;
    for (const auto& [identifier, property] : lazyColumns) {
        // A column the table does not have is not reported as hidden, so its property is not
        // skipped by the loading.
        const int column = columnForIdentifier(identifier);
        if (column >= 0 && m_header->isSectionHidden(column))
            hidden.insert(property);
    }
    return hidden;
}

void MivFilesTableView::updateNameColumnSize(double delta)
{
    const int column = columnForIdentifier(kNameColumn);
    if (column < 0)
        return;
    // The shortfall is the part of earlier narrowing the minimum refused. With a minimum of 100
    // and a width of 120, a delta of -50 wants 70, so the width becomes 100 and the shortfall 30.
    // A delta of +50 then wants 100 - 30 + 50 = 120, the old width.
    const double wanted = m_columns.at(column).width - m_nameColumnShortfall + delta;
    const double width = std::max(wanted, double(nameColumnMinimumWidth()));
    m_nameColumnShortfall = width - wanted;
    m_columns[column].width = width;
    // resizeSection emits sectionResized before it returns. The flag is up for just that time, so
    // a resize made by the panel can be told from one made by the user.
    m_followingPanelWidth = true;
    m_header->resizeSection(column, int(std::lround(width)));
    m_followingPanelWidth = false;
}

int MivFilesTableView::nameColumnMinimumWidth() const
{
    // The icon, its gap and about twelve characters.
    const int characters = QFontMetrics(font()).averageCharWidth() * 12;
    // An average character of 7 pixels gives 24 + 84 = 108; one of 6 gives 96, which is raised to
    // 100.
    return std::max(100, 24 + characters);
}

void MivFilesTableView::headerClicked(int logicalIndex)
{
    if (logicalIndex < 0 || logicalIndex >= m_columns.size())
        return;
    sortByColumnWithName(m_columns.at(logicalIndex).identifier);
}

// --- Preferences ---

void MivFilesTableView::updatePreferences()
{
    const auto context = MivContext::context();
    const bool alternate = context->alternate();

    // The prototype is replaced first so that later clicks on the name header use the new
    // comparison. A table already sorted by name is then sorted again with it, keeping its
    // direction; a sort by another key is left alone.
    const plat::SortCriterion namePrototype = context->caseSensitiveNameSortCriterionForColumn(QStringLiteral("name"));
    setSortCriterionPrototype(kNameColumn, namePrototype);
    if (m_sortData && m_sortData->key == QLatin1String("name"))
        setSortCriteria({plat::SortCriterion{namePrototype.key, m_sortData->ascending, namePrototype.comparison}});

    const QVariantMap colors = context->colors();
    const QColor background = schemeColor(colors, QStringLiteral("bgColor"), palette());
    setStandardBackgroundColor(background.isValid() ? background : palette().color(QPalette::Base));
    setAlternateBackgroundColor(alternate ? schemeColor(colors, QStringLiteral("bg2Color"), palette()) : QColor());

    // Bit 1 stands for vertical lines and bit 2 for horizontal ones, so both give 3. Qt's own
    // switch knows only grid or no grid, and gridMask keeps which lines are wanted.
    m_gridMask = (context->showVerticalGrid() ? 1 : 0) | (context->showHorizontalGrid() ? 2 : 0);
    setShowGrid(m_gridMask != 0);
}

void MivFilesTableView::updateFontPreferences()
{
    const auto context = MivContext::context();
    QFont font;
    const QString family = context->fontName();
    const double size = context->fontSize().toDouble();
    // The chosen font is used only if the family is set and installed and the size is positive; if
    // one of these fails, both family and size fall back together.
    if (!family.isEmpty() && MivContext::fontExists(family) && size > 0) {
        font = QFont(family);
        font.setPointSizeF(size);
    } else {
        // The system font at the size of small controls.
        font = QApplication::font();
        font.setPointSizeF(11);
    }
    setFont(font);
    const int margin = int(context->tableRowHeightMargin());
    // The line height is rounded up so that a fractional one does not cut the text: a spacing of
    // 13.2 with a margin of 2 gives 14 + 4 = 18. The qMax below keeps the height at 1 or more.
    const int rowHeight = int(std::ceil(QFontMetricsF(font).lineSpacing())) + 2 * margin;
    verticalHeader()->setDefaultSectionSize(qMax(1, rowHeight));

    // These formatters belong to the delegate classes, not to this view, so reinitialising them
    // affects whichever cells use them. Only this view's viewport is repainted here.
    MivSizeCellDelegate::sharedFormatter().reinit();
    MivDateCellDelegate::sharedFormatter().reinit();
    MivPermsCellDelegate::sharedFormatter().reinit();
    viewport()->update();
}
