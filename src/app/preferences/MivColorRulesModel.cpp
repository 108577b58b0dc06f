/*
 * Keeps the colouring rules as a list and shows them as table cells, with inserts, removals and
 * moves wrapped in the begin and end calls by which Qt's views follow a model. Changes the owner
 * makes through setRules, appendRule, removeRules, setRuleColor or moveRule raise the standard
 * model signals alone, so the owner stores the list itself afterwards. An edit in a cell comes
 * through setData and ends in ruleEdited; a drop comes through moveDraggedRow, which calls
 * moveRule and ends in ruleMoved.
 */
#include "app/preferences/MivColorRulesModel.h"

#include "app/settings/MivContext.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>

#include <algorithm>

const QString MivColorRulesModel::kRowMimeType = QStringLiteral("com.mivo.colorRow");

MivColorRulesModel::MivColorRulesModel(QObject* parent)
    : MivRowDragTableModel(kRowMimeType, parent)
{
}

MivColorRulesModel::~MivColorRulesModel() = default;

void MivColorRulesModel::setRules(const QList<MivColorDef>& rules)
{
    beginResetModel();
    m_rules = rules;
    endResetModel();
}

void MivColorRulesModel::appendRule(const MivColorDef& rule)
{
    const int row = int(m_rules.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rules.append(rule);
    endInsertRows();
}

void MivColorRulesModel::removeRules(QList<int> rows)
{
    // Highest row first, so that a removal never shifts a row still waiting its turn. The sort
    // also brings equal rows together, which std::unique needs; a row left in twice would take its
    // neighbour along. Rows 1, 3, 1 become 3, 1.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : rows) {
        if (row < 0 || row >= m_rules.size())
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_rules.removeAt(row);
        endRemoveRows();
    }
}

void MivColorRulesModel::setRuleColor(int row, const plat::Color& color)
{
    if (row < 0 || row >= m_rules.size())
        return;
    m_rules[row].color = color;
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

bool MivColorRulesModel::moveRule(int from, int to)
{
    const int count = int(m_rules.size());
    if (from < 0 || from >= count || to < 0 || to > count || from == to)
        return false;
    // The rule goes before the rule now at to: one place less once it left
    // a place above.
    const int destination = from < to ? to - 1 : to;
    // With from 1 and to 2 the destination is 1 again: the rule already stands there. Qt refuses
    // such a move, so it is skipped, yet the answer is true.
    if (destination != from) {
        // Qt wants the place as counted before the move, the list the place after it: from 0 to 3
        // passes 3 here and 2 to the list.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
        m_rules.move(from, destination);
        endMoveRows();
    }
    return true;
}

int MivColorRulesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rules.size()); }

int MivColorRulesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MivColorRulesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rules.size())
        return QVariant();
    const MivColorDef& rule = m_rules.at(index.row());
    // A rule without a colour gives an invalid QColor, which below means an empty name and no
    // swatch.
    const QColor color = rule.color.isNull() ? QColor() : rule.color.resolved(QGuiApplication::palette());
    // Answered for every column, as the whole row is drawn in the rule's colour.
    if (role == RuleColorRole)
        return color;
    switch (index.column()) {
    case DefinitionColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return rule.definition;
        break;
    case AttributesColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return rule.attributes;
        break;
    case ColorColumn:
        if (role == Qt::DisplayRole)
            return color.isValid() ? color.name(QColor::HexRgb) : QString();
        if (role == Qt::DecorationRole && color.isValid())
            return color;
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant MivColorRulesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return MivRowDragTableModel::headerData(section, orientation, role);
    switch (section) {
    case DefinitionColumn:
        return tr("Names");
    case AttributesColumn:
        return tr("Permissions");
    case ColorColumn:
        return tr("Colour");
    default:
        return QVariant();
    }
}

Qt::ItemFlags MivColorRulesModel::flags(const QModelIndex& index) const
{
    // Only the space between rows takes a drop.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Matches setData, which refuses the colour column.
    if (index.column() != ColorColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool MivColorRulesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_rules.size() || !value.isValid())
        return false;
    MivColorDef& rule = m_rules[index.row()];
    if (index.column() == DefinitionColumn)
        rule.definition = value.toString();
    else if (index.column() == AttributesColumn)
        rule.attributes = value.toString();
    else
        return false;
    Q_EMIT dataChanged(index, index);
    // Sent once the text is stored, so an owner that reads rules() in its slot gets the new one.
    Q_EMIT ruleEdited(index.row());
    return true;
}

bool MivColorRulesModel::moveDraggedRow(int from, int to)
{
    if (!moveRule(from, to))
        return false;
    Q_EMIT ruleMoved();
    return true;
}
