#include "app/files-table/MivFilesTableColumn.h"

#include "app/panel/MivFilesTableDataController.h"

#include <QCoreApplication>

namespace {

using Kind = MivFilesTableColumn::CellKind;
using Comparison = plat::SortCriterion::Comparison;

struct Default
{
    const char* title;
    Kind kind;
    double width;
    bool hidden;
    Comparison comparison;
};

// Titles, cells and widths of the model's columns, in its order. The shown
// ones fit a side of the first start's 1100-pixel window beside a scroll
// bar, each wide enough for its widest usual value (a date in the default
// format, "<DIR>" in bold, "999.99 MB"), and the name column takes the
// rest; the less common attributes, the permissions among them, start
// hidden.
constexpr Default kDefaults[] = {
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Name"), Kind::Name, 220, false, Comparison::LocalizedStandard},
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Ext"), Kind::Text, 45, false, Comparison::LocalizedStandard},
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Date"), Kind::Date, 160, false, Comparison::Default},
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Size"), Kind::Size, 85, false, Comparison::Default},
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Attributes"), Kind::Perms, 95, true, Comparison::Default},
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Date Added"), Kind::Date, 160, true, Comparison::Default},
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Kind"), Kind::Text, 120, true, Comparison::LocalizedStandard},
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Created"), Kind::Date, 160, true, Comparison::Default},
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Last Opened"), Kind::Date, 160, true, Comparison::Default},
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Status Changed"), Kind::Date, 160, true, Comparison::Default},
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Owner"), Kind::Text, 80, true, Comparison::LocalizedStandard},
    {QT_TRANSLATE_NOOP("MivFilesTableColumn", "Group"), Kind::Text, 80, true, Comparison::LocalizedStandard},
};

} // namespace

const QList<MivFilesTableColumn>& MivFilesTableColumn::defaultColumns()
{
    static const QList<MivFilesTableColumn> columns = [] {
        const QStringList& ids = MivFilesTableDataController::columnIds();
        const QStringList& keys = MivFilesTableDataController::columnKeys();
        Q_ASSERT(ids.size() == qsizetype(std::size(kDefaults)));
        QList<MivFilesTableColumn> list;
        for (qsizetype i = 0; i < ids.size() && i < qsizetype(std::size(kDefaults)); ++i) {
            const Default& d = kDefaults[i];
            list.append({ids.at(i), QCoreApplication::translate("MivFilesTableColumn", d.title), d.kind, d.width,
                         d.hidden, plat::SortCriterion{keys.at(i), true, d.comparison}});
        }
        return list;
    }();
    return columns;
}
