#pragma once

#include <QComboBox>

// The name of the notification the pop-up posts when the user asks for an
// encoding it does not list ("Other ..."); object: the pop-up.
inline constexpr const char* ksEncodingSelectionPanelShowNotification = "EncodingSelectionPanelShowNotification";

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
    // -1 as an unsigned number: no encoding chosen.
    static constexpr quint64 kUndefinedEncoding = ~quint64(0);

    explicit MivEncodingComboCell(QWidget* parent = nullptr);

    // The encodings offered, in order: the defaults of the encoding
    // settings, as string-encoding numbers.
    static QList<quint64> enabledEncodings();

    // Rebuilds the items and selects the encoding's item, else the first
    // one. An encoding the program does not know gets no item of its own;
    // kUndefinedEncoding gets "(Undefined)" even without the default entry.
    void setupEncoding(quint64 encoding, bool withDefaultEntry);
    // The selected item's encoding; kUndefinedEncoding without a selection.
    quint64 selectedEncoding() const;
    // Posts ksEncodingSelectionPanelShowNotification with this pop-up.
    void showCustomizationPanel();

private:
    void itemActivated(int index);

    int m_otherIndex = -1;
    int m_lastIndex = -1;
};
