#include "app/editor/MivFileContentController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivUtils.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivEncodingWindowController.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/Notification.h"
#include "platform/NotificationBus.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>

#include <utility>

namespace {

quint64 cannotGuessEncoding()
{
    const auto context = MivContext::context();
    return context ? context->cannotGuessEncoding() : quint64(plat::TextEncoding::kUTF8);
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
    const QString current = m_lineEnds.write(text());
    const QByteArray bytes = plat::TextEncoding::encodeLossy(current, stringEncoding());
    // Only an encoding that converts nothing here gives no bytes.
    if (bytes.isNull())
        plat::TextEncoding::encode(current, stringEncoding(), error);
    return bytes;
}

QByteArray MivFileContentController::encodedText(const QString& current, plat::Error* error) const
{
    const quint64 encoding = stringEncoding();
    plat::Error encodingError;
    const QByteArray bytes = plat::TextEncoding::encode(current, encoding, &encodingError);
    if (!bytes.isNull())
        return bytes;
    // An encoding that converts nothing here keeps its own error; one that
    // lacks characters of the text stops the save before anything is
    // written, so that no typed character turns into "?" unasked.
    if (!error)
        return {};
    if (!plat::TextEncoding::isConvertible(encoding)) {
        *error = encodingError;
        return {};
    }
    *error = MivErrorPresenter::makeFileOperationErrorWithCode(
        kLossyEncodingError,
        tr("The document contains characters that the encoding %1 cannot hold").arg(encodingDisplayName(encoding)),
        tr("Saving it in that encoding would replace them."));
    return {};
}

QString MivFileContentController::encodingDisplayName(quint64 encoding)
{
    const plat::TextEncodingInfo* info = plat::TextEncoding::find(encoding);
    return info ? QCoreApplication::translate("MivEncodingComboCell", info->displayName.toUtf8().constData())
                : QString::number(encoding);
}

void MivFileContentController::adoptEncodingForSaving(quint64 encoding)
{
    if (encoding == m_textEncoding)
        return;
    // The text stays as typed; only the bytes it is written in change.
    m_textEncoding = encoding;
    m_dataIsFile = false;
    m_roundTrips = true;
    if (m_encodingsPopup)
        m_encodingsPopup->setupEncoding(stringEncoding(), true);
    applyEditable();
}

int MivFileContentController::askAboutLossySave()
{
    MivAlert* alert = MivAlertUtils::makeAlertWithMessage(
        tr("The document cannot be saved in %1 without losing characters.").arg(encodingDisplayName(stringEncoding())),
        tr("Some characters of the text have no form in this encoding and would be replaced. Save the document in "
           "UTF-8, which holds every character, or choose another encoding."),
        tr("Save in UTF-8"), tr("Cancel"), tr("Choose Encoding…"), QString());
    const int answer = alert->runModal();
    delete alert;
    switch (answer) {
    case MivAlert::kFirstButtonReturn:
        return kSaveInUTF8;
    case MivAlert::kThirdButtonReturn:
        return kChooseEncoding;
    default:
        return kCancelSave;
    }
}

void MivFileContentController::saveInChosenEncoding(quint64 encoding)
{
    if (!m_saveAwaitingEncoding)
        return;
    const QString path = *std::exchange(m_saveAwaitingEncoding, std::nullopt);
    if (plat::TextEncoding::encode(m_lineEnds.write(text()), effectiveEncoding(encoding)).isNull()) {
        // This one lacks characters too: the same question again.
        m_saveAwaitingEncoding = path;
        switch (askAboutLossySave()) {
        case kSaveInUTF8:
            encoding = plat::TextEncoding::kUTF8;
            m_saveAwaitingEncoding.reset();
            break;
        case kChooseEncoding:
            m_encodingChooser->showPanel(encoding, m_window, this, m_saveAction);
            return;
        default:
            m_saveAwaitingEncoding.reset();
            return;
        }
    }
    adoptEncodingForSaving(encoding);
    saveAskingTo(path);
}

void MivFileContentController::setTextEncoding(quint64 encoding)
{
    // A file read on demand is only read in another encoding: nothing of
    // it is converted, so nothing can be lost.
    if (m_paged) {
        setPagedEncoding(encoding);
        return;
    }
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
    MIV_LOG_DEBUG(QStringLiteral("didEncodingSelected: %1").arg(selected.value(QStringLiteral("Name")).toString()));
    const quint64 encoding = selected.value(QStringLiteral("Value")).value<quint64>();
    // The chooser opened by a save's question picks the encoding the text
    // is written in; the pop-up's picks the one its bytes are read in.
    if (sender && sender == m_saveAction && m_saveAwaitingEncoding) {
        saveInChosenEncoding(encoding);
        return;
    }
    setTextEncoding(encoding);
}

void MivFileContentController::makeEncodingsPopup()
{
    connect(m_encodingsPopup, &QComboBox::activated, this, [this](int index) {
        // "Other ..." carries no encoding: it opens the chooser instead.
        if (m_encodingsPopup->itemData(index).isValid())
            encodingSelected();
    });
    m_encodingPanelObserver = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksEncodingSelectionPanelShowNotification), m_encodingsPopup,
        [this](const plat::Notification& notification) { showEncodingSelectionPanel(notification); });
}
