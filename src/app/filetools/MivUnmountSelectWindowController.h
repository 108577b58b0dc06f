#pragma once

#include "FileData/MivFileDataTypes.h"
#include "FileData/MivIconDescriptor.h"
#include "app/dialogs/MivModalWindowController.h"

#include <QList>

class QStandardItemModel;
class QTableView;

// The sheet that lists the removable volumes (every listed drive but the
// root volume), sorted by name whatever the case, and unmounts the ones the
// user selected when it ends with OK. The list is read off the GUI thread
// once the window is built; unmounting runs off it too, volume after
// volume, and each failure is shown on its own. GUI thread.
class MivUnmountSelectWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    explicit MivUnmountSelectWindowController(QObject* parent = nullptr);
    ~MivUnmountSelectWindowController() override;

    // The removable volumes in the order the sheet lists them. Reads the
    // system's volume list: not on the GUI thread.
    static QList<MivFileDataPtr> removableVolumes();

    const QList<MivFileDataPtr>& volumes() const { return m_volumes; }
    // True once the list has been read and shown.
    bool isListLoaded() const { return m_listLoaded; }
    QTableView* volumesTable();

    void processResult(int response) override;
    // Unmounts each volume in turn, off the GUI thread; a failure is shown
    // and the next volume is still unmounted.
    static void unmount(const QList<MivFileDataPtr>& volumes);

Q_SIGNALS:
    void listLoaded();

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;

private:
    void setVolumes(const QList<MivFileDataPtr>& volumes, const QList<MivIconDescriptorPtr>& icons);

    QList<MivFileDataPtr> m_volumes;
    bool m_listLoaded = false;
    QStandardItemModel* m_model = nullptr;
    QTableView* m_volumesTable = nullptr;
};
