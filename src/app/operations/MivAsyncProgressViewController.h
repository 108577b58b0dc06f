#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTableWidget>

#include <memory>

class MivFileOperationData;
class MivFileOperationTableView;
class MivFileOperationViewData;
class QWidget;

// The list of operations running in the background, one row each, in the
// order they came. The user sees it either in a popover under the toolbar's
// progress item or in a floating tool window, "Operations popup"; opening
// one hides the other. The settings hand out the one list (progressPopover).
//
// It owns its two windows; the table is a child of whichever shows it and
// is made with the first of them. GUI thread only: rows reach it there.
class MivAsyncProgressViewController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 52;
    static constexpr int kMaxHeight = 416;
    static constexpr int kWidth = 350;
    static constexpr int kMaxPanelWidth = 1350;

    // Registers the settings' factory of the list while it lives, and owns
    // the list the factory makes; the list goes with it, before the
    // application object does.
    class Installation
    {
    public:
        Installation();
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;

        // Null until the settings asked for it.
        MivAsyncProgressViewController* list() const { return m_list.get(); }

    private:
        std::unique_ptr<MivAsyncProgressViewController> m_list;
    };

    explicit MivAsyncProgressViewController(QObject* parent = nullptr);
    ~MivAsyncProgressViewController() override;

    // Gives the record a row as its progress view and opens it; nothing for
    // no record.
    void createViewForOperation(const std::shared_ptr<MivFileOperationData>& record);
    void addOperation(const std::shared_ptr<MivFileOperationViewData>& row);
    void removeOperation(const std::shared_ptr<MivFileOperationViewData>& row);
    QList<std::shared_ptr<MivFileOperationViewData>> dataArray() const { return m_dataArray; }

    // The list in its floating window, in front; answers the window.
    QWidget* showPanel();
    // The list in a popover under the view (at the pointer without one).
    void showPopup(QWidget* view);
    // Sizes both windows to the rows.
    void updateSize();
    // rows × 52, at least 52 and at most 416.
    static int heightForRows(int rows);

    // The buttons of a cell: the row the cell shows at the moment; a button
    // whose row has gone does nothing. Cancel runs on the shared operation
    // queue, Resume at once.
    void doCancel(QWidget* sender);
    void doResume(QWidget* sender);

    // Null until made.
    QWidget* popover() const { return m_popover.get(); }
    QWidget* panel() const { return m_panel.get(); }
    QTableWidget* tableView() const { return m_tableView.data(); }
    // The cell the table shows for the row index; none is made for this.
    MivFileOperationTableView* cellForRow(int row) const;
    // The index of the row whose cell holds the widget, else -1.
    int rowForView(const QWidget* view) const;

private:
    // Makes the table in the host's layout, or moves it there.
    void placeTable(QWidget* host);
    void reloadTable();
    QWidget* makePopover();
    QWidget* makePanel();

    QList<std::shared_ptr<MivFileOperationViewData>> m_dataArray;
    std::unique_ptr<QWidget> m_popover;
    std::unique_ptr<QWidget> m_panel;
    QPointer<QTableWidget> m_tableView;
};
