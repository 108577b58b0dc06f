#pragma once

#include "app/colors/MivColorDef.h"
#include "app/preferences/IMivPreferencePane.h"
#include "platform/NotificationToken.h"

#include <QColorDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

class MivColorRulesModel;
class MivColorWell;
class QCheckBox;

class QLineEdit;
class QPushButton;
class QTableView;

// The Colors pane: the panel colours of the current colour scheme and its
// ordered colouring rules. Every change goes into the scheme of the
// appearance in effect at once, and the settings recompile the rules and
// redraw the panels. When the appearance changes the pane shows the other
// scheme (the settings switched schemes first: they observe the change
// from start-up on). Controls are named after the scheme key or part they
// edit ("fontColor", "colorTable", "addDefButton", …). GUI thread.
class MivPrefColorsViewController : public QWidget, public IMivPreferencePane
{
    Q_OBJECT

public:
    explicit MivPrefColorsViewController(QWidget* parent = nullptr);
    ~MivPrefColorsViewController() override;

    QString viewIdentifier() const override { return QStringLiteral("MivPrefColorsViewController"); }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return tr("Colors"); }
    void viewDidAppear() override;
    QWidget* view() override { return this; }

    // The rules shown, in the table's order.
    QList<MivColorDef> colorDefs() const;
    MivColorRulesModel* rulesModel() const { return m_rules; }
    QTableView* colorTable() const { return m_colorTable; }
    // The colour panel that a double-click opens; null before one did.
    QColorDialog* colorPanel() const { return m_colorPanel; }

    // Shows the current scheme again: its colours and its rules.
    void reload();
    // Opens the colour panel on the last of the rules at these rows.
    void doubleClick(const QList<int>& rows);

private:
    void build();
    void updateColors();
    void updateColorWell(MivColorWell* well, const QString& key);
    void storeWellColor(MivColorWell* well, const QString& key);
    void updateColorsDefTable();
    void addDefinition();
    void removeDefinition();
    void resetToDefaults();
    void colorUpdate();
    void ruleEdited(int row);
    void themeChange();
    QList<int> selectedRows() const;

    MivColorRulesModel* m_rules = nullptr;
    QTableView* m_colorTable = nullptr;
    QList<std::pair<MivColorWell*, QString>> m_wells;
    QCheckBox* m_negativeSelectionButton = nullptr;
    QLineEdit* m_selectedDefinition = nullptr;
    QLineEdit* m_selectedAttrs = nullptr;
    MivColorWell* m_selectedColor = nullptr;
    QPushButton* m_addDefButton = nullptr;
    QPushButton* m_removeDefButton = nullptr;
    QPointer<QColorDialog> m_colorPanel;
    plat::NotificationToken m_themeChangeObserver;
};
