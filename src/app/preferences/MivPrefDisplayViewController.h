#pragma once

#include "app/preferences/IMivPreferencePane.h"

#include <QWidget>

class MivNumericTextField;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The Display pane: fonts, tabs, the window's layout, the file tables and
// the formats of their columns. Each control shows its setting once, when
// the pane is made, and writes it back at once when the user changes it;
// the settings post the change. Controls are named after the setting they
// show ("boldFolders", "tabConstantSize", …). GUI thread.
class MivPrefDisplayViewController : public QWidget, public IMivPreferencePane
{
    Q_OBJECT

public:
    explicit MivPrefDisplayViewController(QWidget* parent = nullptr);
    ~MivPrefDisplayViewController() override;

    QString viewIdentifier() const override { return QStringLiteral("MivPrefDisplayViewController"); }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return tr("Display"); }
    void viewDidAppear() override;
    QWidget* view() override { return this; }

    // The example of a date pattern and of a kilobyte.
    static QString formattedDateExample(const QString& pattern);
    static QString fileSizeExample(qint64 bytesInKilobyte);

private:
    void build();
    void didBuildControls();

    void updateTabConstSize();
    void updateMaxHistEntries();
    void updateRowHeightValue();
    void updateDateExample();

    // Set while the pane writes a numeric field or the date example; their
    // change callbacks are ignored meanwhile.
    bool m_tabSizeChange = false;

    QComboBox* m_fontPopupButton = nullptr;
    QComboBox* m_sizePopupButton = nullptr;
    QComboBox* m_sidebarIconsSizeButton = nullptr;
    QComboBox* m_tabStylePopup = nullptr;
    QCheckBox* m_tabVariableSize = nullptr;
    MivNumericTextField* m_tabConstantSize = nullptr;
    QButtonGroup* m_openTabPlacement = nullptr;
    QComboBox* m_dividerThicknessButton = nullptr;
    MivNumericTextField* m_maxHistoryEntriesField = nullptr;
    MivNumericTextField* m_rowHeightMargin = nullptr;
    QLineEdit* m_dateFormat = nullptr;
    QLabel* m_dateFormatExample = nullptr;
    QButtonGroup* m_fileSizeCalculationFormat = nullptr;
    QLabel* m_fileSizeExample = nullptr;
    QButtonGroup* m_permissionFormat = nullptr;
    QComboBox* m_sizeDisplayFormat = nullptr;
    QComboBox* m_selectionHighlightButton = nullptr;
    QLabel* m_selectionHighlightLabel = nullptr;
    QCheckBox* m_addDocsToRecent = nullptr;
};
