#pragma once

#include "app/connection/IMivConnectionDelegate.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class MivServiceData;
class QFormLayout;
class QLineEdit;
class QSpinBox;

// What the five panes of the connection dialog share: the fields every
// protocol has (server, user, password, path and, for most, the port), the
// record built from them, the fill from a record being edited, the values
// remembered in the settings' store between uses of the dialog, and the
// password looked up in the keyring.
//
// The keyring look-ups run on a worker; their answers come back on the GUI
// thread and go into the password field unless the user has typed into it
// meanwhile (or a later look-up was asked). GUI thread only.
class MivConnectionViewController : public QObject, public IMivConnectionDelegate
{
    Q_OBJECT

public:
    ~MivConnectionViewController() override;

    // The record of the fields: the server trimmed of blanks and line ends,
    // the path as typed (panes that trim it say so), the port cut to 16
    // bits. A definition that gives no usable URL is told to the user with
    // "Incorrect connection definition data." and answers null.
    std::shared_ptr<MivServiceData> serviceData() override;
    // Built on first use; each pane builds it as it is made.
    QWidget* view() override;

    // The record being edited; null for a new connection.
    std::shared_ptr<MivServiceData> data() const { return m_data; }
    // The edit road: clears the fields, then fills them from the record
    // (user, server, path, port, the keyring's password). Null only clears.
    void setData(const std::shared_ptr<MivServiceData>& service);

    qint64 defaultPort() const { return m_defaultPort; }
    qint64 portValue() const { return m_portValue; }
    // A port outside 1...65535 (a settings value of the wrong kind) keeps
    // the previous one, as a cleared port field does.
    void setPortValue(qint64 port);

    // Look-ups (keyring, files) asked and not yet answered.
    int pendingLookups() const { return m_pendingLookups; }
    // The user typed into the password field since the pane last filled it.
    bool passwordTyped() const { return m_passwordTyped; }

    static QString invalidDefinitionMessage();

Q_SIGNALS:
    // A look-up came back (whether or not it filled its field).
    void lookupFinished();

protected:
    MivConnectionViewController(qint64 defaultPort, QObject* parent);

    // The fields every pane has; port is null for panes without one.
    struct Fields
    {
        QLineEdit* host = nullptr;
        QLineEdit* user = nullptr;
        QLineEdit* password = nullptr;
        QLineEdit* path = nullptr;
        QSpinBox* port = nullptr;
    };

    // The rows of a pane for a server (SFTP, FTP, WebDAV): server, port,
    // user, password and path, added to the form in that order.
    static Fields addServerRows(QFormLayout* form, QWidget* view);

    // --- What each pane supplies ---
    // Builds the controls into the view and hands the common ones to setFields.
    virtual void loadView(QWidget* view) = 0;
    // After loadView.
    virtual void didBuildControls() {}
    virtual QString scheme() const = 0;
    // The word of the log line: "SSH", "FTP", "SMB", "AFP", "DAV".
    virtual QString logKind() const = 0;
    virtual bool trimsPath() const { return false; }
    virtual QString domain() const { return QStringLiteral(""); }
    // The connection options the back-end reads from the record.
    virtual void fillDescriptor(MivServiceData& record) const { Q_UNUSED(record); }
    // setData's steps beyond the common fields.
    virtual void clearFields() {}
    virtual void fillFields(const MivServiceData& service) { Q_UNUSED(service); }

    void setFields(const Fields& fields);
    const Fields& fields() const { return m_fields; }

    // --- The settings' store ---
    static QVariantMap savedState();
    static void save(const char* key, const QVariant& value);
    // A saved value of the expected kind; anything else is as if absent.
    static std::optional<QString> savedString(const QVariantMap& saved, const char* key);
    static std::optional<qint64> savedNumber(const QVariantMap& saved, const char* key);
    void loadText(const QVariantMap& saved, const char* key, QLineEdit* field);
    void loadPort(const QVariantMap& saved, const char* key);
    // The last step of loadState: the keyring's password of the record the
    // loaded fields make. A pane without a server asks nothing.
    void loadPassword();
    // "Loading state for: %@" before, with " - DONE" after; info rather than
    // debug where a pane says so.
    void logLoading(bool done, bool atInfo = false) const;

    // Runs the look-up on a worker and hands its answer to apply on the GUI
    // thread, unless the pane has gone. The GUI thread never waits for the
    // keyring or the disk (a locked store, a dead mount).
    void lookUp(std::function<QVariant()> work, std::function<void(const QVariant&)> apply);

private:
    void lookUpPassword(const QUrl& url);
    // The URL of the fields, or an empty URL when they make none.
    QUrl buildURL() const;

    const qint64 m_defaultPort;
    qint64 m_portValue;
    std::shared_ptr<MivServiceData> m_data;
    QPointer<QWidget> m_view;
    Fields m_fields;
    bool m_passwordTyped = false;
    int m_pendingLookups = 0;
    // Only the last password look-up asked may fill the field.
    quint64 m_passwordTicket = 0;
};
