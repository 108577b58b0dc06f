/*
 * Builds the FTP/FTPS form and carries its values between three places: the controls, the saved
 * "ftp_" settings and a service record. The controls hold the only copy of the state, so both
 * saving and filling a record read the widgets directly. The form therefore has to exist before
 * any other method runs, which the constructor sees to. Transfer mode, logging and encoding travel
 * in the record's options, while the choice between FTP and FTPS travels as the URL scheme. An
 * encoding picked in the separate chooser comes back through the delegate call and ends up in the
 * pop-up like a loaded one.
 */
#include "app/connection/MivFtpViewController.h"

#include "FileData/MivConnectionDescriptor.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivEncodingWindowController.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr qint64 kDefaultPort = 21;

// Encodings are unsigned; the settings hand numbers back signed.
quint64 encodingOf(const QVariant& value)
{
    // An unsigned value is taken as it is; anything else goes through a signed number whose bits
    // are kept, so a stored -1 becomes 18446744073709551615. A value that does not convert gives
    // 0.
    return value.typeId() == QMetaType::ULongLong ? value.value<quint64>() : quint64(value.toLongLong());
}

} // namespace

// Calling view() here, not in the base constructor, lets virtual calls made while the form is
// built reach this class's overrides.
MivFtpViewController::MivFtpViewController(QObject* parent)
    : MivConnectionViewController(kDefaultPort, parent)
    , m_encodingChooser(new MivEncodingWindowController(this))
{
    // The form exists from the start: its controls are read and set at once.
    view();
}

MivFtpViewController::~MivFtpViewController() = default;

QString MivFtpViewController::scheme() const
{
    return QString::fromLatin1(m_secureConnection->isChecked() ? ksFtpsRemoteType : ksFtpRemoteType);
}

void MivFtpViewController::loadView(QWidget* view)
{
    auto* form = new QFormLayout(view);
    Fields common = addServerRows(form, view);

    auto* modes = new QVBoxLayout;
    m_modeField = new QButtonGroup(view);
    m_modeField->setObjectName(QStringLiteral("modeField"));
    const std::pair<int, const char*> modeTitles[] = {
        {kModePassive, "Passive (EPSV, then PASV)"},
        {kModeActive, "Active (EPRT, then PORT)"},
        {kModePasvOnly, "Passive with PASV only"},
        {kModePortOnly, "Active with PORT only"},
    };
    for (const auto& [tag, title] : modeTitles) {
        auto* button = new QRadioButton(tr(title), view);
        button->setObjectName(QStringLiteral("mode%1").arg(tag));
        // The tag becomes the button's id in the group, so checkedId() is the mode number itself
        // and needs no mapping when saved.
        m_modeField->addButton(button, tag);
        modes->addWidget(button);
    }
    // Without a first choice checkedId() would answer -1, which is no mode. The group is
    // exclusive, so from here on one button stays checked.
    m_modeField->button(kModePassive)->setChecked(true);
    form->addRow(tr("Transfer mode:"), modes);

    m_secureConnection = new QCheckBox(tr("Secure connection (FTP over TLS)"), view);
    m_secureConnection->setObjectName(QStringLiteral("secureConnection"));
    form->addRow(QString(), m_secureConnection);
    m_encodingButton = new MivEncodingComboCell(view);
    m_encodingButton->setObjectName(QStringLiteral("encodingButton"));
    form->addRow(tr("Encoding:"), m_encodingButton);
    m_logInfo2Transcript = new QCheckBox(tr("Write the conversation to the transfer log"), view);
    m_logInfo2Transcript->setObjectName(QStringLiteral("logInfo2Transcript"));
    form->addRow(QString(), m_logInfo2Transcript);
    setFields(common);

    // Only this pane's pop-up: another FTP pane (the edit dialog beside the
    // kept sheet) must not answer for it.
    m_encodingPanelObserver = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksEncodingSelectionPanelShowNotification), m_encodingButton,
        [this](const plat::Notification& notification) { showEncodingSelectionPanel(notification); });
}

void MivFtpViewController::didBuildControls()
{
    m_encodingButton->setupEncoding(kDefaultEncoding, true);
    m_logInfo2Transcript->setChecked(true);
}

int MivFtpViewController::selectedMode() const { return m_modeField->checkedId(); }

// The range is tested on the 64-bit value before it is narrowed: 4294967297 cast to int first
// would turn into 1 and select passive mode.
void MivFtpViewController::selectMode(qint64 tag)
{
    // A tag no button carries leaves the choice as it is.
    if (tag < kModePassive || tag > kModePortOnly)
        return;
    if (QAbstractButton* button = m_modeField->button(int(tag)))
        button->setChecked(true);
}

// The keys and number forms here must match what fillFields reads back. The encoding is stored as
// quint64, so encodingOf returns it unchanged.
void MivFtpViewController::fillDescriptor(MivServiceData& record) const
{
    QVariantMap options;
    options.insert(QStringLiteral("mode"), selectedMode());
    options.insert(QStringLiteral("log_info"), m_logInfo2Transcript->isChecked() ? 1 : 0);
    options.insert(QStringLiteral("encoding"), QVariant::fromValue(m_encodingButton->selectedEncoding()));
    record.setDescriptor(std::make_shared<MivConnectionDescriptor>(options));
}

// A setting for which savedNumber gives nothing leaves its control as it was, so the defaults from
// building the form survive a first start.
void MivFtpViewController::loadState()
{
    logLoading(false);
    const QVariantMap saved = savedState();
    loadText(saved, "ftp_host", fields().host);
    if (const auto log = savedNumber(saved, "ftp_log_info"))
        m_logInfo2Transcript->setChecked(*log != 0);
    loadPort(saved, "ftp_port");
    loadText(saved, "ftp_user", fields().user);
    loadText(saved, "ftp_path", fields().path);
    if (const auto mode = savedNumber(saved, "ftp_mode"))
        selectMode(*mode);
    if (const auto secure = savedNumber(saved, "ftp_secure"))
        m_secureConnection->setChecked(*secure != 0);
    loadPassword();
    // The number found only shows that a value exists; encodingOf gets the raw variant because it
    // needs the stored type.
    if (savedNumber(saved, "ftp_encoding"))
        m_encodingButton->setupEncoding(encodingOf(saved.value(QStringLiteral("ftp_encoding"))), false);
    logLoading(true);
}

// Uses the same keys as loadState. The password is not written here, although loadState loads one.
void MivFtpViewController::saveState()
{
    save("ftp_host", fields().host->text());
    save("ftp_port", portValue());
    save("ftp_log_info", m_logInfo2Transcript->isChecked() ? 1 : 0);
    save("ftp_user", fields().user->text());
    save("ftp_path", fields().path->text());
    save("ftp_mode", selectedMode());
    save("ftp_secure", m_secureConnection->isChecked() ? 1 : 0);
    save("ftp_encoding", QVariant::fromValue(m_encodingButton->selectedEncoding()));
}

void MivFtpViewController::clearFields() { m_secureConnection->setChecked(false); }

// A missing descriptor counts as every option missing. Mode and encoding then keep their current
// choice, but logging is switched off, even though a new form starts with it on.
void MivFtpViewController::fillFields(const MivServiceData& service)
{
    m_secureConnection->setChecked(service.toURL().scheme() == QLatin1String(ksFtpsRemoteType));
    const MivConnectionDescriptorPtr options = service.descriptor();
    const QVariant mode = options ? options->value(QStringLiteral("mode")) : QVariant();
    if (mode.isValid())
        selectMode(mode.toLongLong());
    const QVariant encoding = options ? options->value(QStringLiteral("encoding")) : QVariant();
    if (encoding.isValid())
        m_encodingButton->setupEncoding(encodingOf(encoding), false);
    const QVariant log = options ? options->value(QStringLiteral("log_info")) : QVariant();
    m_logInfo2Transcript->setChecked(log.isValid() && log.toBool());
}

void MivFtpViewController::showEncodingSelectionPanel(const plat::Notification& notification)
{
    Q_UNUSED(notification);
    // The window is looked up at each call, since the pane may have been placed in a dialog after
    // it was built.
    m_encodingChooser->showPanel(m_encodingButton->selectedEncoding(), view()->window(), this, m_encodingButton);
}

void MivFtpViewController::didEncodingSelected(const QVariantMap& selected, QObject* sender)
{
    Q_UNUSED(sender);
    MIV_LOG_DEBUG(QStringLiteral("didEncodingSelected: %1").arg(selected.value(QStringLiteral("Name")).toString()));
    const QVariant value = selected.value(QStringLiteral("Value"));
    // An answer without a "Value" leaves the selection alone; the name is only logged.
    if (value.isValid())
        m_encodingButton->setupEncoding(encodingOf(value), false);
}
