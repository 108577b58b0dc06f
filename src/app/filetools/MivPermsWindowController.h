#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/dialogs/MivModalWindowController.h"
#include "app/filetools/MivPermsRequest.h"

#include <QList>
#include <QStringList>

#include <array>

class MivNumericTextField;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// The permissions dialog: the nine permission bits of the selected items as
// check boxes and as three octal digits (both stay in step), and for local
// items the owner and the group. It shows the first item's values and, on
// OK, every item receives exactly those (request()); the caller applies
// them as a job (MivPermsApplyWindowController). The item's own value,
// special bits included, is applied unchanged until the user edits a bit.
// Owner and group are applied only when the user picked another entry: an
// owner missing from the list is shown as it is and stays.
// GUI thread.
class MivPermsWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    explicit MivPermsWindowController(const QList<MivFileDataPtr>& data, QObject* parent = nullptr);
    ~MivPermsWindowController() override;

    const QList<MivFileDataPtr>& sourceData() const { return m_sourceData; }
    const MivFileDataPtr& data() const { return m_data; }
    quint64 posix() const { return m_posix; }

    // Stores the value and shows it in the boxes and the octal field.
    void updatePosix(quint64 value);
    // The value from the nine boxes.
    void applyState();
    // The value from the octal field's three digits.
    void controlTextDidChange();

    // The entry of a list of titles ("name (id): real name") for an owner
    // or group text: the same name and id when the text gives an id
    // ("bob (1002)"), else the same whole name ("bob" is not "bobby"); -1
    // for none.
    static int indexOfAccount(const QStringList& titles, const QString& name);
    // The owner and group titles OK applies; null unless another listed
    // entry was picked.
    QString chosenUserTitle() const;
    QString chosenGroupTitle() const;
    int applyOption() const;
    void setApplyOption(int option);
    // What OK asks for.
    MivPermsRequest request() const;

    // The nine boxes from owner read (0400) down to others execute (0001).
    QCheckBox* box(int index) const { return m_boxes.at(size_t(index)); }
    MivNumericTextField* octalText() const { return m_octalText; }
    QComboBox* userSelect() const { return m_userSelect; }
    QComboBox* groupSelect() const { return m_groupSelect; }
    QLineEdit* userField() const { return m_userField; }
    QLineEdit* groupField() const { return m_groupField; }
    QComboBox* applyButton() const { return m_applyButton; }
    QPushButton* updateButton() const { return m_updateButton; }

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;

private:
    void showAccounts(QComboBox* select, QLineEdit* field, const std::optional<QStringList>& titles,
                      const QString& current, int* initialIndex);
    QString chosenTitle(const QComboBox* select, int initialIndex) const;

    QList<MivFileDataPtr> m_sourceData;
    MivFileDataPtr m_data;
    quint64 m_posix = 0;
    bool m_showing = false;
    int m_initialUser = -1;
    int m_initialGroup = -1;
    std::array<QCheckBox*, 9> m_boxes{};
    MivNumericTextField* m_octalText = nullptr;
    QComboBox* m_userSelect = nullptr;
    QComboBox* m_groupSelect = nullptr;
    QLineEdit* m_userField = nullptr;
    QLineEdit* m_groupField = nullptr;
    QComboBox* m_applyButton = nullptr;
    QPushButton* m_updateButton = nullptr;
};
