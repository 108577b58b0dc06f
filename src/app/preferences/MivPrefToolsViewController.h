#pragma once

#include "app/preferences/IMivPreferencePane.h"
#include "app/tools/MivToolDef.h"

#include <QList>
#include <QWidget>

#include <optional>

class MivShortcutRecorder;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

// The Tools pane: the settings' tool list and, for the selected tool, its
// name, program path, icon file, run mode, shortcut and parameters. The
// pane keeps no copy of the list: each edit changes the settings' list at
// once, which rebuilds the Tools menu and the tool buttons. The shortcut
// goes through a standard recorder kept in the user default
// "GlobalShortcut"; the selected tool takes every value it records, and
// selecting a tool puts that tool's shortcut into it. GUI thread.
class MivPrefToolsViewController : public QWidget, public IMivPreferencePane
{
    Q_OBJECT

public:
    static const QString kShortcutDefaultsKey;
    static const QString kNewToolName;

    explicit MivPrefToolsViewController(QWidget* parent = nullptr);
    ~MivPrefToolsViewController() override;

    QString viewIdentifier() const override { return QStringLiteral("MivPrefToolsViewController"); }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return tr("Tools"); }
    void viewDidAppear() override;
    QWidget* view() override { return this; }

    void addDefinitionAction();
    void removeDefinitionAction();
    void addParamAction();
    void removeParamAction();
    // The sending radio button's mode (1 simple command, 2 bash, 3 desktop
    // application).
    void runAsSelectedAction(int mode);
    // Open a chooser; a chosen path goes through the setters below.
    void selectPathAction();
    void selectIconPathAction();

    // Where a typed or chosen value reaches the selected tool.
    void setSelectedDefName(const QString& name);
    // Also shows the run mode the path suggests: a desktop entry is an
    // application, anything else a simple command. The tool's stored mode
    // is left as it is.
    void setSelectedPath(const QString& path);
    void setSelectedIconPath(const QString& iconPath);
    void setSelectedShortcut(const std::optional<MivToolShortcut>& shortcut);

    // The row of the selected tool, or -1.
    int selectedDefIndex() const;
    // The shortcut the recorder last wrote to the preferences.
    static std::optional<MivToolShortcut> storedShortcut();

    QTableWidget* definitionTable() const { return m_definitionTable; }
    QTableWidget* paramsTable() const { return m_paramsTable; }
    QLineEdit* nameField() const { return m_nameField; }
    QLineEdit* pathField() const { return m_pathField; }
    QLineEdit* iconPathField() const { return m_iconPath; }
    MivShortcutRecorder* shortcutView() const { return m_shortcutView; }
    // For a bash tool: where its text hands the panels' names to bash to
    // evaluate, told when the tool is saved; hidden when nowhere.
    QLabel* shellPlacesLabel() const { return m_shellPlaces; }
    // The checked run-mode button's mode, 0 when none is checked.
    int shownRunMode() const;

private:
    void build();
    void didBuildControls();
    void reloadDefinitionTable();
    void reloadParamsTable(const QList<MivToolParamDef>& params);
    void updateDefSelection();
    void updateEnable();
    void selectOptionButton(int mode);
    void shortcutChanged(const std::optional<MivToolShortcut>& shortcut);
    void paramEdited(int row, const QString& text);
    // Applies the change to the selected tool and stores the list; false
    // when no tool is selected.
    template <typename Change>
    bool changeSelectedTool(Change change);
    void showShellPlaces(const std::optional<MivToolDef>& tool);

    // Set while the pane fills its tables, so their change signals are not
    // taken for edits.
    bool m_filling = false;

    QTableWidget* m_definitionTable = nullptr;
    QTableWidget* m_paramsTable = nullptr;
    QLineEdit* m_nameField = nullptr;
    QLineEdit* m_pathField = nullptr;
    QLineEdit* m_iconPath = nullptr;
    QPushButton* m_selectPathButton = nullptr;
    QPushButton* m_selectIconButton = nullptr;
    QPushButton* m_addDefinition = nullptr;
    QPushButton* m_removeDefinition = nullptr;
    QPushButton* m_addParam = nullptr;
    QPushButton* m_removeParam = nullptr;
    QButtonGroup* m_runAs = nullptr;
    QRadioButton* m_runAsSimpleCmd = nullptr;
    QRadioButton* m_runAsBashCmd = nullptr;
    QRadioButton* m_runAsApplication = nullptr;
    MivShortcutRecorder* m_shortcutView = nullptr;
    QLabel* m_shellPlaces = nullptr;
};
