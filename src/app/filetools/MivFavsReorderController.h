#pragma once

#include "app/dialogs/MivModalWindowController.h"
#include "app/settings/MivFavsEntryData.h"

#include <QList>

class MivFavsReorderModel;
class QPushButton;
class QTableView;

// The dialog in which the user reorders a side's favourites by dragging
// them and removes some. It works on its own copy of the list it was given:
// the caller takes dataArray() when the dialog ends with OK and stores it,
// so a Cancel (or closing the window) leaves the stored favourites as they
// were. GUI thread.
class MivFavsReorderController : public MivModalWindowController
{
    Q_OBJECT

public:
    explicit MivFavsReorderController(QList<MivFavsEntryData> favs, QObject* parent = nullptr);
    ~MivFavsReorderController() override;

    // The list as the user has left it so far.
    QList<MivFavsEntryData> dataArray() const;

    QTableView* dataTable();
    MivFavsReorderModel* model() const { return m_model; }

    // Removes the selected rows.
    void removeAction();

protected:
    void loadWindow(QWidget* window) override;

private:
    MivFavsReorderModel* m_model = nullptr;
    QTableView* m_dataTable = nullptr;
    QPushButton* m_removeButton = nullptr;
};
