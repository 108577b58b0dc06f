#include "app/editor/MivFileContentController.h"

#include "FileData/MivUtils.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivEncodingWindowController.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/Notification.h"
#include "platform/NotificationCenter.h"
#include "platform/TextEncoding.h"

#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

quint64 cannotGuessEncoding()
{
    const auto context = MivContext::context();
    return context ? context->cannotGuesEncoding() : quint64(plat::TextEncoding::kUTF8);
}

// The encoding bytes are read in when the given one is undetermined.
quint64 effectiveEncoding(quint64 encoding)
{
    return encoding == MivFileContentController::kUndeterminedEncoding ? cannotGuessEncoding() : encoding;
}

} // namespace

quint64 MivFileContentController::stringEncoding() const { return effectiveEncoding(m_textEncoding); }

void MivFileContentController::dataSourceRead()
{
    const quint64 attribute = MivUtils::textEncodingAttributeOfURL(m_url);
    MIV_LOG_INFO(QStringLiteral("Encoding: %1").arg(attribute));
    applyDecoded(decode(m_data, attribute, m_textEncoding, cannotGuessEncoding()));
}

void MivFileContentController::applyDecoded(Decoded decoded)
{
    m_textEncoding = decoded.textEncoding;
    m_savedEncoding = decoded.savedEncoding;
    m_roundTrips = decoded.roundTrips;
    m_lineEnds = std::move(decoded.lineEnds);
    m_hasRead = true;
    if (m_textView) {
        m_textView->document()->setModified(false);
        setContentOfString(&decoded.text);
        m_textView->document()->setModified(false);
        applyEditable();
    } else {
        m_initialText = std::move(decoded.text);
    }
}

void MivFileContentController::setContentOfString(const QString* text)
{
    if (text && m_textView)
        fillView(*text);
    if (m_encodingsPopup)
        m_encodingsPopup->setupEncoding(stringEncoding(), true);
}

QByteArray MivFileContentController::dataOfType(plat::Error* error) const
{
    return encodedText(m_lineEnds.write(text()), error);
}

QByteArray MivFileContentController::encodedText(const QString& current, plat::Error* error) const
{
    const QByteArray bytes = plat::TextEncoding::encodeLossy(current, stringEncoding());
    // Only an encoding that converts nothing here gives no bytes: its error
    // stops the save instead of an empty file.
    if (bytes.isNull())
        plat::TextEncoding::encode(current, stringEncoding(), error);
    return bytes;
}

void MivFileContentController::setTextEncoding(quint64 encoding)
{
    // "(Undefined)" stands for the encoding used when none can be guessed.
    const bool lossless = !plat::TextEncoding::encode(text(), effectiveEncoding(encoding)).isNull();
    if (lossless || m_revert) {
        updateEncoding(encoding);
        return;
    }
    MivAlert* alert = MivAlertUtils::makeYesNoAlertWithMessage(
        tr("Do you really want to change file encoding ?"),
        tr("Document contains data which cannot be converted from source to target encoding. If you select YES "
           "option text will be lossy converted to the target encoding. If you select NO option encoding will "
           "not be changed."),
        QString());
    QPointer<MivFileContentController> self(this);
    alert->beginSheetModalForWindow(m_window, [self, alert, encoding](int returnCode) {
        alert->deleteLater();
        if (self)
            self->encAlertDidEnd(returnCode, encoding);
    });
}

void MivFileContentController::encAlertDidEnd(int returnCode, quint64 encoding)
{
    if (returnCode == MivAlert::kFirstButtonReturn || returnCode == 1) {
        updateEncoding(encoding);
        return;
    }
    // No: the pop-up goes back to the encoding that stays.
    if (m_encodingsPopup)
        m_encodingsPopup->setupEncoding(stringEncoding(), true);
}

void MivFileContentController::updateEncoding(quint64 encoding)
{
    // Only the whole text can be written in another encoding.
    if (encoding == m_textEncoding || isLoading())
        return;
    const QByteArray bytes = plat::TextEncoding::encodeLossy(m_lineEnds.write(text()), stringEncoding());
    // An encoding that converts nothing here leaves the last bytes standing.
    if (!bytes.isNull())
        m_data = bytes;
    m_dataIsFile = false;
    m_textEncoding = encoding;
    QString decoded = plat::TextEncoding::decode(m_data, stringEncoding());
    if (!decoded.isNull())
        m_lineEnds = MivLineEnds::read(decoded, &decoded, kLongestViewLine, kViewLinePiece);
    if (decoded.isNull())
        setContentOfString(nullptr);
    else if (m_textView)
        setContentOfString(&decoded);
    else {
        m_initialText = decoded;
        setContentOfString(nullptr);
    }
    // The user chose how the text is written from now on.
    m_roundTrips = true;
    applyEditable();
}

void MivFileContentController::encodingSelected()
{
    if (!m_encodingsPopup)
        return;
    const QVariant value = m_encodingsPopup->currentData();
    if (value.isValid())
        setTextEncoding(value.value<quint64>());
}

void MivFileContentController::showEncodingSelectionPanel(const plat::Notification& notification)
{
    if (!m_encodingsPopup || notification.object != m_encodingsPopup)
        return;
    m_encodingChooser->showPanel(m_encodingsPopup->selectedEncoding(), m_window, this, m_encodingsPopup);
}

void MivFileContentController::didEncodingSelected(const QVariantMap& selected, QObject* sender)
{
    Q_UNUSED(sender);
    MIV_LOG_DEBUG(QStringLiteral("didEncodingSelected: %1").arg(selected.value(QStringLiteral("Name")).toString()));
    setTextEncoding(selected.value(QStringLiteral("Value")).value<quint64>());
}

void MivFileContentController::makeEncodingsPopup()
{
    connect(m_encodingsPopup, &QComboBox::activated, this, [this](int index) {
        // "Other ..." carries no encoding: it opens the chooser instead.
        if (m_encodingsPopup->itemData(index).isValid())
            encodingSelected();
    });
    m_encodingPanelObserver = plat::NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(ksEncodingSelectionPanelShowNotification), m_encodingsPopup,
        [this](const plat::Notification& notification) { showEncodingSelectionPanel(notification); });
}
