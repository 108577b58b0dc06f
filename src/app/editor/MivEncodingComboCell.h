#pragma once

#include "platform/NotificationToken.h"

#include <QComboBox>

// The name of the notification the pop-up posts when the user asks for an
// encoding it does not list ("Other ..."); object: the pop-up.
inline constexpr const char* ksEncodingSelectionPanelShowNotification = "EncodingSelectionPanelShowNotification";
// Posted when the enabled encodings may have changed: every pop-up rebuilds
// (the program itself never posts it).
inline constexpr const char* ksEncodingListChangedNotification = "encodingListChanged";
// The user default that lists the enabled encodings (string-encoding numbers).
inline constexpr const char* ksEncodingsUserDefault = "Encodings";

// An encoding pop-up: optionally "(Undefined)", the user's encodings, the
// encoding asked for when it is not among them, a separator and "Other ...".
// Each item carries its string-encoding number (quint64) as data;
// "(Undefined)" carries kUndefinedEncoding.
//
// "Other ..." (its action showCustomizationPanel()) posts the notification
// that the pop-up's owner answers with the encoding chooser
// (MivEncodingWindowController). GUI thread.
class MivEncodingComboCell : public QComboBox
{
    Q_OBJECT

public:
    // The stored value of "no encoding determined" (the registry's
    // undetermined encoding).
    static constexpr quint64 kUndefinedEncoding = 0xFFFFFFFFu;

    // Built with no encoding selected; withDefaultEntry adds "(Undefined)".
    explicit MivEncodingComboCell(QWidget* parent = nullptr, bool withDefaultEntry = false);

    // The encodings offered, in order: the numbers of the "Encodings" user
    // default that name an encoding, or, without that default, UTF-16,
    // UTF-8, Mac OS Roman, Windows Latin 1 and 2, DOS Latin 2, ISO Latin 2
    // and 1. Read on first use and again after "encodingListChanged".
    static QList<quint64> enabledEncodings();

    // Rebuilds the items and selects the encoding's item, else the first
    // one. An encoding the program does not know gets no item of its own;
    // kUndefinedEncoding gets "(Undefined)" even without the default entry.
    void setupEncoding(quint64 encoding, bool withDefaultEntry);
    // The selected item's encoding; kUndefinedEncoding without a selection.
    quint64 selectedEncoding() const;
    // Whether the first item is "(Undefined)".
    bool checkDefault() const;
    // Rebuilds for the selected encoding, keeping "(Undefined)" when it was there.
    void listChanged();
    // Selects the item unless it is the last ("Other ..."), which is a
    // command and never a choice the program makes.
    void selectItemAtIndex(int index);
    // Posts ksEncodingSelectionPanelShowNotification with this pop-up.
    void showCustomizationPanel();

private:
    void itemActivated(int index);

    int m_otherIndex = -1;
    int m_lastIndex = -1;
    plat::NotificationToken m_listObserver;
};
