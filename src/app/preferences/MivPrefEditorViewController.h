#pragma once

#include "app/editor/IMivEncodingSelectionDelegate.h"
#include "app/preferences/IMivPreferencePane.h"
#include "platform/NotificationToken.h"

#include <QFont>
#include <QFontDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class MivEncodingComboCell;
class MivEncodingWindowController;
class MivExtEditorsModel;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace plat {
struct Notification;
}

// The Editor pane: the programs that the view and edit commands use instead
// of the built-in viewer and editor (one of each for every file, and a table
// chosen by file extension), the built-in viewer's and editor's font, the
// encoding for text whose encoding cannot be told, the encoding of new files
// and the width of a tab. Each control shows its setting once, when the pane
// is made, and writes it back at once; the table's every edit, addition,
// removal and move stores the whole list. Controls are named after their
// outlets ("extEditorField", "dataTable", "cannotGuessEncoding", …). GUI
// thread.
class MivPrefEditorViewController : public QWidget, public IMivPreferencePane, public IMivEncodingSelectionDelegate
{
    Q_OBJECT

public:
    // Asks the user for a program, starting beside start (may be empty), and
    // answers on the GUI thread with its path, or an empty path when the
    // user cancelled. It may answer before it returns.
    using AppFileChooser =
        std::function<void(QWidget* parent, const QString& start, std::function<void(const QString& path)> done)>;
    // Tests put their own chooser here; an empty one restores the file
    // dialog. Answers the chooser it replaced.
    static AppFileChooser setAppFileChooser(AppFileChooser chooser);

    // The preview shows the editor font at no less and no more than this.
    static constexpr double kMinPreviewSize = 8;
    static constexpr double kMaxPreviewSize = 13;
    // The editor font's size when the settings hold none.
    static constexpr double kDefaultFontSize = 11;

    explicit MivPrefEditorViewController(QWidget* parent = nullptr);
    ~MivPrefEditorViewController() override;

    QString viewIdentifier() const override { return QStringLiteral("MivPrefEditorViewController"); }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return tr("Editor"); }
    void viewDidAppear() override;
    QWidget* view() override { return this; }

    void didEncodingSelected(const QVariantMap& selected, QObject* sender) override;

    MivExtEditorsModel* extTableModel() const { return m_extTable; }
    QTableView* dataTable() const { return m_dataTable; }
    // The editor font as the settings name it; none when no installed font
    // has that name.
    std::optional<QFont> editorFont() const { return m_font; }
    // The font panel that the font button opens; null before it did.
    QFontDialog* fontPanel() const { return m_fontPanel; }
    MivEncodingWindowController* encodingChooser() const { return m_controller; }

    // Asks for a program for the table's row at row, as a click on its
    // application cell does.
    void chooseApplicationForRow(int row);

private:
    void build();
    void didBuildControls();
    void updateFont();
    void fontSelectAction();
    void changeDefaultFont(const QFont& font);
    void addExtEditorConfig();
    void deleteExtEditorConfig();
    void storeExtEditors();
    void selectionChanged();
    void encodingPicked(MivEncodingComboCell* cell, int index);
    void showEncodingSelectionPanel(const plat::Notification& notification);
    void setSelectedPath(const QString& path);
    void setSelectedViewPath(const QString& path);

    QLineEdit* m_fontPreview = nullptr;
    MivEncodingComboCell* m_createdFileEncoding = nullptr;
    MivEncodingComboCell* m_cannotGuessEncoding = nullptr;
    QLineEdit* m_extEditorField = nullptr;
    QPushButton* m_extEditorButton = nullptr;
    QCheckBox* m_extEditorOptionButton = nullptr;
    QLineEdit* m_extViewField = nullptr;
    QPushButton* m_extViewButton = nullptr;
    QCheckBox* m_extViewOptionButton = nullptr;
    QPushButton* m_addExtButton = nullptr;
    QPushButton* m_deleteExtButton = nullptr;
    MivExtEditorsModel* m_extTable = nullptr;
    QTableView* m_dataTable = nullptr;
    QSpinBox* m_tabWidth = nullptr;
    QSpinBox* m_largeFileEditSize = nullptr;

    MivEncodingWindowController* m_controller = nullptr;
    std::optional<QFont> m_font;
    QPointer<QFontDialog> m_fontPanel;
    plat::NotificationToken m_encodingPanelObserver;
};
