#include "app/editor/MivEncodingComboCell.h"

#include "platform/NotificationCenter.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>

MivEncodingComboCell::MivEncodingComboCell(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, &MivEncodingComboCell::itemActivated);
}

QList<quint64> MivEncodingComboCell::enabledEncodings()
{
    // UTF-16, UTF-8, Mac OS Roman, Windows Latin 1 and 2, DOS Latin 2, ISO
    // Latin 2 and 1, in the attribute numbering; then the system's own
    // (UTF-8 here).
    static const quint32 kDefaults[] = {0x100, 0x08000100, 0x0, 0x500, 0x501, 0x412, 0x202, 0x201};
    QList<quint64> encodings;
    for (const quint32 cfEncoding : kDefaults) {
        const quint64 encoding = plat::TextEncoding::encodingFromCFEncoding(cfEncoding);
        if (encoding != plat::TextEncoding::kUndetermined && !encodings.contains(encoding))
            encodings.append(encoding);
    }
    if (!encodings.contains(plat::TextEncoding::kUTF8))
        encodings.append(plat::TextEncoding::kUTF8);
    return encodings;
}

void MivEncodingComboCell::setupEncoding(quint64 encoding, bool withDefaultEntry)
{
    const QSignalBlocker quiet(this);
    clear();
    if (withDefaultEntry)
        addItem(tr("(Undefined)"), QVariant::fromValue(kUndefinedEncoding));
    const QList<quint64> enabled = enabledEncodings();
    for (const quint64 each : enabled) {
        if (const plat::TextEncodingInfo* info = plat::TextEncoding::find(each))
            addItem(tr(info->displayName.toUtf8().constData()), QVariant::fromValue(each));
    }
    if (!enabled.contains(encoding)) {
        // An undefined encoding asked for keeps its entry, so a saved
        // "(Undefined)" comes back as such.
        if (encoding == kUndefinedEncoding && !withDefaultEntry)
            addItem(tr("(Undefined)"), QVariant::fromValue(kUndefinedEncoding));
        else if (const plat::TextEncodingInfo* info = plat::TextEncoding::find(encoding))
            addItem(tr(info->displayName.toUtf8().constData()), QVariant::fromValue(encoding));
    }
    insertSeparator(count());
    addItem(tr("Other ..."));
    m_otherIndex = count() - 1;
    const int found = findData(QVariant::fromValue(encoding));
    setCurrentIndex(found >= 0 && found != m_otherIndex ? found : 0);
    m_lastIndex = currentIndex();
}

quint64 MivEncodingComboCell::selectedEncoding() const
{
    const QVariant data = currentData();
    return data.isValid() ? data.value<quint64>() : kUndefinedEncoding;
}

void MivEncodingComboCell::showCustomizationPanel()
{
    plat::NotificationCenter::defaultCenter().post(QString::fromLatin1(ksEncodingSelectionPanelShowNotification), this);
}

void MivEncodingComboCell::itemActivated(int index)
{
    if (index != m_otherIndex) {
        m_lastIndex = index;
        return;
    }
    // "Other ..." is a command, not a choice: the pop-up keeps showing the
    // encoding until the chooser answers.
    setCurrentIndex(m_lastIndex);
    showCustomizationPanel();
}
