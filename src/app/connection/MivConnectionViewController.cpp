/*
 * Turns the common fields of a connection pane into a service record and back, and fills in the
 * keyring's password without blocking the GUI thread. view() lets the derived pane build its
 * controls, which must reach setFields before the other methods read them. serviceData() then
 * makes a record through buildURL(), while setData() fills the same fields from an existing one.
 * Both setData() and loadPassword() lead to a look-up on a worker, and a ticket together with the
 * typed flag decides whether its answer may still enter the password field.
 */
#include "app/connection/MivConnectionViewController.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivExec.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/settings/MivContext.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Qos.h"
#include "platform/TaskGuard.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidget>

namespace {

constexpr qint64 kLowestPort = 1;
constexpr qint64 kHighestPort = 65535;
constexpr qsizetype kLongestHost = 255;

// The host as the URL holds it: IPv6 addresses without their brackets.
QString bareHost(const QString& host)
{
    // "[::1]" has five characters, so mid(1, 3) gives "::1"; a host with only one of the brackets
    // passes unchanged.
    if (host.size() > 1 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        return host.mid(1, host.size() - 2);
    return host;
}

// Goes by the stored type, not by convertibility: a string "548" is refused although QVariant
// could convert it, while a bool passes and reads as 0 or 1.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

MivConnectionViewController::MivConnectionViewController(qint64 defaultPort, QObject* parent)
    : QObject(parent)
    , m_defaultPort(defaultPort)
    , m_portValue(defaultPort)
{
}

// m_view is a QPointer: once the view has been destroyed elsewhere it reads null, and deleting
// null does nothing.
MivConnectionViewController::~MivConnectionViewController()
{
    // The tab view may have gone first and taken the view with it.
    delete m_view.data();
}

// Only creates and lays out the widgets; the port range, the password echo mode and the signal
// connections come with setFields.
MivConnectionViewController::Fields MivConnectionViewController::addServerRows(QFormLayout* form, QWidget* view)
{
    Fields common;
    common.host = new QLineEdit(view);
    common.host->setObjectName(QStringLiteral("hostField"));
    common.port = new QSpinBox(view);
    common.port->setObjectName(QStringLiteral("portField"));
    common.user = new QLineEdit(view);
    common.user->setObjectName(QStringLiteral("userField"));
    common.password = new QLineEdit(view);
    common.password->setObjectName(QStringLiteral("passwordField"));
    common.path = new QLineEdit(view);
    common.path->setObjectName(QStringLiteral("pathField"));
    form->addRow(tr("Server:"), common.host);
    form->addRow(tr("Port:"), common.port);
    form->addRow(tr("User:"), common.user);
    form->addRow(tr("Password:"), common.password);
    form->addRow(tr("Path:"), common.path);
    return common;
}

QString MivConnectionViewController::invalidDefinitionMessage() { return tr("Incorrect connection definition data."); }

QWidget* MivConnectionViewController::view()
{
    // m_view is set before loadView runs, so a nested call to view() gets this widget instead of
    // building a second one. If the view has been destroyed, the next call builds it anew.
    if (!m_view) {
        m_view = new QWidget;
        m_view->setObjectName(QLatin1String(metaObject()->className()));
        loadView(m_view);
        didBuildControls();
    }
    return m_view;
}

void MivConnectionViewController::setFields(const Fields& fields)
{
    m_fields = fields;
    if (m_fields.port) {
        // The order matters. A new spin box spans 0 to 99, so setting 548 before the range would
        // give 99. Raising the minimum also moves its initial 0 to 1, which would overwrite
        // m_portValue if the signal were already connected.
        m_fields.port->setRange(int(kLowestPort), int(kHighestPort));
        m_fields.port->setValue(int(m_portValue));
        // A cleared field never reports a value: the last port stays.
        connect(m_fields.port, &QSpinBox::valueChanged, this, [this](int value) { m_portValue = value; });
    }
    if (m_fields.password) {
        m_fields.password->setEchoMode(QLineEdit::Password);
        // textEdited reports only the user's edits, so the setText calls in setData and the
        // look-up do not count as typing.
        connect(m_fields.password, &QLineEdit::textEdited, this, [this] { m_passwordTyped = true; });
    }
}

void MivConnectionViewController::setPortValue(qint64 port)
{
    if (port < kLowestPort || port > kHighestPort)
        return;
    // Kept here as well as in the spin box, because panes without one have no other place for the
    // port.
    m_portValue = port;
    if (m_fields.port)
        m_fields.port->setValue(int(port));
}

// --- The record ---

QUrl MivConnectionViewController::buildURL() const
{
    const QString host = m_fields.host->text().trimmed();
    // A connection needs a server, and no server name is longer than DNS
    // allows.
    if (host.isEmpty() || host.size() > kLongestHost)
        return QUrl();
    QString path = m_fields.path->text();
    if (trimsPath())
        path = path.trimmed();
    const QString password = m_fields.password ? m_fields.password->text() : QString();
    // The check below needs bareHost because QUrl gives an IPv6 host without brackets, and ignores
    // case because QUrl lowercases host names. If "nas/docs" comes back with the host "nas", the
    // texts differ and the definition is refused.
    const QUrl url =
        UrlParameters::URLWithScheme(scheme(), m_fields.user->text(), password, host, quint16(m_portValue), path);
    // The server goes into the URL as typed: a "/", "@", "?" or "#" in it
    // would make another server, user or path of the same text.
    if (!url.isValid() || url.host(QUrl::FullyDecoded).compare(bareHost(host), Qt::CaseInsensitive) != 0)
        return QUrl();
    return url;
}

std::shared_ptr<MivServiceData> MivConnectionViewController::serviceData()
{
    const QUrl url = buildURL();
    // An empty URL and a URL that yields no record end in the same message and the same null.
    MivServiceDataPtr record = url.isEmpty() ? nullptr : MivServiceData::serviceDataForURL(url, domain());
    if (!record) {
        MivAlertUtils::showMessage(invalidDefinitionMessage());
        return nullptr;
    }
    // The URL carries the password from the field, so it has to be removed before the line is
    // logged.
    MIV_LOG_INFO(QStringLiteral("Create %1 service data for URL: %2")
                     .arg(logKind(), UrlParameters::URLByDeletingPassword(url).toString(QUrl::FullyEncoded)));
    fillDescriptor(*record);
    // The common fields hold no name, so an edited record's name is carried over to the new one.
    if (m_data)
        record->setDisplayName(m_data->displayName());
    return record;
}

// --- The edit road ---

void MivConnectionViewController::setData(const std::shared_ptr<MivServiceData>& service)
{
    m_data = service;
    const QString empty = QStringLiteral("");
    for (QLineEdit* field : {m_fields.host, m_fields.user, m_fields.password, m_fields.path}) {
        if (field)
            field->setText(empty);
    }
    // Must precede the look-up: a flag left from earlier typing would make its answer be dropped.
    m_passwordTyped = false;
    clearFields();
    // A null record stops here with the texts empty; the common steps leave the port as it was.
    if (!service)
        return;
    const QUrl url = service->toURL();
    m_fields.user->setText(service->user());
    m_fields.host->setText(url.host(QUrl::FullyDecoded));
    m_fields.path->setText(UrlParameters::pathByReplacingPercentEscapes(url));
    // QUrl gives -1 when the URL names no port, and the current port then stays.
    if (url.port() >= 0)
        setPortValue(url.port());
    lookUpPassword(url);
    fillFields(*service);
}

// --- The settings' store ---

QVariantMap MivConnectionViewController::savedState()
{
    // Without a context the map is empty, so each saved value reads as absent; save() likewise
    // stores nothing.
    const auto context = MivContext::context();
    return context ? context->dict() : QVariantMap();
}

void MivConnectionViewController::save(const char* key, const QVariant& value)
{
    if (const auto context = MivContext::context())
        context->setDictObject(value, QString::fromLatin1(key));
}

std::optional<QString> MivConnectionViewController::savedString(const QVariantMap& saved, const char* key)
{
    // A missing key gives an invalid QVariant, which fails the type test just as a value of
    // another kind does.
    const QVariant value = saved.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> MivConnectionViewController::savedNumber(const QVariantMap& saved, const char* key)
{
    const QVariant value = saved.value(QString::fromLatin1(key));
    if (!isNumber(value))
        return std::nullopt;
    return value.toLongLong();
}

void MivConnectionViewController::loadText(const QVariantMap& saved, const char* key, QLineEdit* field)
{
    if (const auto text = savedString(saved, key))
        field->setText(*text);
}

void MivConnectionViewController::loadPort(const QVariantMap& saved, const char* key)
{
    // Two filters apply: savedNumber refuses wrong types, and setPortValue ignores numbers such as
    // 0 or 70000.
    if (const auto port = savedNumber(saved, key))
        setPortValue(*port);
}

void MivConnectionViewController::loadPassword()
{
    // Nothing to look up without a server, and no message to give for it.
    if (m_fields.host->text().trimmed().isEmpty())
        return;
    // The record is made from the fields, so they must be loaded first. A saved server that gives
    // no usable URL brings up the message here.
    if (const MivServiceDataPtr record = serviceData())
        lookUpPassword(record->toURL());
}

void MivConnectionViewController::logLoading(bool done, bool atInfo) const
{
    const QString line =
        done ? QStringLiteral("Loading state for: %1 - DONE") : QStringLiteral("Loading state for: %1");
    const QString text = line.arg(QLatin1String(metaObject()->className()));
    // The DONE line stays at debug even when the pane asks for info.
    if (atInfo && !done)
        MIV_LOG_INFO(text);
    else
        MIV_LOG_DEBUG(text);
}

void MivConnectionViewController::lookUpPassword(const QUrl& url)
{
    if (!m_fields.password || url.isEmpty())
        return;
    // With look-ups 1 and 2 under way the member holds 2, so a late answer to 1 no longer matches
    // and is dropped.
    const quint64 ticket = ++m_passwordTicket;
    // The worker gets a URL of its own: the fields hold strings shared with
    // the caller's, whose last release inside Qt (not built for
    // ThreadSanitizer) would look unordered with the worker's.
    lookUp([url = QUrl::fromEncoded(url.toEncoded())] { return QVariant(MivServiceData::passwordForURL(url)); },
           [this, ticket](const QVariant& found) {
               const QString password = found.toString();
               // An empty answer, which a failed look-up also gives, leaves the field as it is.
               // Using this here relies on lookUp testing its QPointer before it calls apply.
               if (ticket == m_passwordTicket && !m_passwordTyped && !password.isEmpty())
                   m_fields.password->setText(password);
           });
}

void MivConnectionViewController::lookUp(std::function<QVariant()> work, std::function<void(const QVariant&)> apply)
{
    ++m_pendingLookups;
    QPointer<MivConnectionViewController> self(this);
    // Shared by both steps: the worker writes it before the completion is queued, and the GUI
    // thread reads it afterwards. It stays an invalid QVariant if the work throws.
    auto answer = std::make_shared<QVariant>();
    // The answer comes back however the work ends (a throw answers nothing).
    auto task = plat::detail::withCompletion([work = std::move(work), answer] { *answer = work(); },
                                             [self, answer, apply = std::move(apply)] {
                                                 MivExec::runAsyncOnMainThread([self, answer, apply] {
                                                     if (!self)
                                                         return;
                                                     // Counted down before apply and the signal, so a
                                                     // listener to lookupFinished sees this look-up as
                                                     // answered and its field already handled.
                                                     --self->m_pendingLookups;
                                                     apply(*answer);
                                                     Q_EMIT self->lookupFinished();
                                                 });
                                             });
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async(std::move(task));
}
