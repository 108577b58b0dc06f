#pragma once

#include <QVariantMap>

class QObject;

// Receives the encoding chooser's answer: the chosen entry ("Name": the
// encoding's name, "Value": its string-encoding number as quint64) and the
// pop-up whose "Other ..." opened the chooser.
class IMivEncodingSelectionDelegate
{
public:
    virtual ~IMivEncodingSelectionDelegate() = default;
    virtual void didEncodingSelected(const QVariantMap& selected, QObject* sender) = 0;
};
