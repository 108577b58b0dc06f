#pragma once

#include "app/colors/MivColorDef.h"
#include "app/preferences/MivRowDragTableModel.h"

#include <QList>

// The colouring rules of the Colors pane as a table: the name wildcards and
// the permission wildcard, edited in place, and the colour's name. Rows move
// by drags inside this model only: the drag carries the row under
// "com.mivo.colorRow" as decimal text, and a drop falls between rows, never
// onto one. The model tells its owner of every edit and move; storing the
// rules is the owner's work. GUI thread.
class MivColorRulesModel : public MivRowDragTableModel
{
    Q_OBJECT

public:
    static const QString kRowMimeType;
    enum Column { DefinitionColumn, AttributesColumn, ColorColumn, ColumnCount };
    // The rule's colour as drawn (a QColor; none for a rule without one).
    static constexpr int RuleColorRole = Qt::UserRole + 1;

    explicit MivColorRulesModel(QObject* parent = nullptr);
    ~MivColorRulesModel() override;

    QList<MivColorDef> rules() const { return m_rules; }
    void setRules(const QList<MivColorDef>& rules);
    void appendRule(const MivColorDef& rule);
    // Removes the rows given, in any order; rows outside the list are passed over.
    void removeRules(QList<int> rows);
    void setRuleColor(int row, const plat::Color& color);
    // Moves the rule at from to just before the rule now at to (to may be the
    // row count: the end). False, and nothing moves, for a row outside the
    // list or a move onto itself.
    bool moveRule(int from, int to);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

Q_SIGNALS:
    // A text of the rule was edited in its cell.
    void ruleEdited(int row);
    // A drop moved a rule.
    void ruleMoved();

private:
    QList<MivColorDef> m_rules;
    bool moveDraggedRow(int from, int to) override;
};
