#pragma once

#include "app/dialogs/MivModalWindowController.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>

class IMivEncodingSelectionDelegate;
class QPushButton;
class QStandardItemModel;
class QTableView;

// The encoding chooser: a window-modal sheet listing every encoding the
// program can convert, for an encoding pop-up's "Other ...". Each showing refills the
// list and selects the given encoding (the first row when it is not listed);
// Select hands the selected entry to the delegate, Cancel hands nothing.
//
// Its owner makes one chooser and keeps it; the delegate must outlive it.
// GUI thread only.
class MivEncodingWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    explicit MivEncodingWindowController(QObject* parent = nullptr);
    ~MivEncodingWindowController() override;

    // Every encoding the chooser offers, in its order: the Unicode family
    // first, by their attribute numbers, then the rest grouped by their most
    // compatible Mac encoding (so one script's encodings stand together),
    // within a group by attribute number. Made once.
    static const QList<quint64>& allAvailableStringEncodings();

    // Shows the chooser as a sheet on the window (the active window when
    // null) with the encoding selected; returns at once.
    void showPanel(quint64 encoding, QWidget* window, IMivEncodingSelectionDelegate* delegate, QObject* sender);

    // The entries shown: "Name" and "Value" per encoding.
    const QList<QVariantMap>& encodings() const { return m_encodings; }
    void setupEncodingsList();
    // The first entry whose "Value" is the encoding; -1 when none is.
    static int searchIndexForEncoding(quint64 encoding, const QList<QVariantMap>& entries);
    // Selects the encoding's row (the first row when it is not listed) and
    // scrolls to it.
    void searchForEncoding(quint64 encoding);

    void doSelect();
    void doCancel();

    QTableView* table() const { return m_table; }
    QPushButton* selectButton() const { return m_selectButton; }

protected:
    void loadWindow(QWidget* window) override;
    void processResult(int response) override;
    bool validate() override;

private:
    QList<QVariantMap> m_encodings;
    QTableView* m_table = nullptr;
    QStandardItemModel* m_model = nullptr;
    QPushButton* m_selectButton = nullptr;
    IMivEncodingSelectionDelegate* m_delegate = nullptr;
    QPointer<QObject> m_sender;
};
