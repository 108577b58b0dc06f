/*
 * Builds the SSH form, which adds a private key path and a time-out to the shared server rows. The
 * key path starts as the default file; the saved state, a service's options or the file chooser
 * may then replace it. fillDescriptor() turns the two extra fields into the options "timeout" and
 * "keys_path", and fillFields() reads the same two names back. The file chooser sits in one
 * process-wide slot behind a mutex, so replacing it affects all instances.
 */
#include "app/connection/MivSftpViewController.h"

#include "FileData/MivConnectionDescriptor.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "app/settings/MivContext.h"
#include "platform/Mutex.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <sys/stat.h>

namespace {

constexpr qint64 kDefaultPort = 22;
// A day: longer waits are no time-out a user means.
constexpr int kLongestTimeout = 86400;
const char* const kDefaultTimeout = "60";

struct ChooserSlot
{
    plat::Mutex mutex;
    MivSftpViewController::KeyFileChooser chooser MIV_GUARDED_BY(mutex);
};

ChooserSlot& chooserSlot()
{
    // Created on first use and never deleted, so the slot stays valid even while other static
    // objects are destroyed at exit.
    static auto* slot = new ChooserSlot();
    return *slot;
}

QString chooseWithFileDialog(QWidget* parent, const QUrl& start)
{
    QFileDialog dialog(parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Hidden folders such as ".ssh" must be reachable.
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    // An empty URL is not a local file, so the dialog then opens without a preset folder. For
    // /home/a/.ssh/id_rsa it starts in /home/a/.ssh with id_rsa selected.
    if (start.isLocalFile()) {
        const QString path = plat::Path::fromFileUrl(start);
        dialog.setDirectory(plat::PathString::deletingLastPathComponent(path));
        dialog.selectFile(path);
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.constLast();
}

// Returns a copy taken under the lock, so the chooser itself runs unlocked: a dialog may stay open
// for long, and setKeyFileChooser() must not wait for it.
MivSftpViewController::KeyFileChooser currentChooser()
{
    ChooserSlot& slot = chooserSlot();
    plat::MutexLock lock(slot.mutex);
    return slot.chooser ? slot.chooser : MivSftpViewController::KeyFileChooser(&chooseWithFileDialog);
}

// The key file a saved place names: the path itself, or "id_rsa" inside it
// when it is a folder; null when it is gone.
QString existingKeyPath(const QString& path)
{
    struct stat info = {};
    if (path.isEmpty() || plat::Path::stat(path, &info) != 0)
        return QString();
    // A folder /home/a/.ssh gives /home/a/.ssh/id_rsa; a path that is not a folder comes back as
    // it is.
    return S_ISDIR(info.st_mode) ? plat::PathString::appendingPathComponent(path, QStringLiteral("id_rsa")) : path;
}

} // namespace

MivSftpViewController::KeyFileChooser MivSftpViewController::setKeyFileChooser(KeyFileChooser chooser)
{
    ChooserSlot& slot = chooserSlot();
    plat::MutexLock lock(slot.mutex);
    // After the swap the parameter holds the previous chooser. It is empty if the file dialog was
    // in use, and passing it back in restores that state.
    std::swap(slot.chooser, chooser);
    return chooser;
}

MivSftpViewController::MivSftpViewController(QObject* parent)
    : MivConnectionViewController(kDefaultPort, parent)
{
    // The form exists from the start: its controls are read and set at once.
    view();
}

QString MivSftpViewController::scheme() const { return QString::fromLatin1(ksSshRemoteType); }

QString MivSftpViewController::defaultFilePath()
{
    const QString home = MivContext::realFileSystemPathFor(plat::PathString::homeDirectory());
    return plat::PathString::appendingPathComponent(home, QStringLiteral(".ssh/id_rsa"));
}

void MivSftpViewController::loadView(QWidget* view)
{
    auto* form = new QFormLayout(view);
    Fields common = addServerRows(form, view);

    auto* keyRow = new QHBoxLayout;
    m_keysPathField = new QLineEdit(view);
    m_keysPathField->setObjectName(QStringLiteral("keysPathField"));
    m_keysPathSelector = new QPushButton(tr("Choose…"), view);
    m_keysPathSelector->setObjectName(QStringLiteral("keysPathSelector"));
    m_keysPathSelector->setCheckable(true);
    // Without this, Enter pressed elsewhere in a dialog could trigger the button and open the file
    // chooser.
    m_keysPathSelector->setAutoDefault(false);
    connect(m_keysPathSelector, &QPushButton::clicked, this, &MivSftpViewController::cpSelectFolder);
    keyRow->addWidget(m_keysPathField, 1);
    keyRow->addWidget(m_keysPathSelector);
    form->addRow(tr("Private key:"), keyRow);

    m_timeoutField = new QLineEdit(view);
    m_timeoutField->setObjectName(QStringLiteral("timeoutField"));
    // Limits what the user can type to 0 to 86400. setText() does not consult the validator, which
    // is why loadState() checks the saved text itself.
    m_timeoutField->setValidator(new QIntValidator(0, kLongestTimeout, m_timeoutField));
    form->addRow(tr("Time-out (seconds):"), m_timeoutField);
    setFields(common);
}

void MivSftpViewController::didBuildControls() { m_keysPathField->setText(defaultFilePath()); }

// Blanks around the number are trimmed, so " 45 " gives 45. An empty text, "abc" and "0" all give
// 0, for which fillDescriptor() leaves the time-out option out.
int MivSftpViewController::timeoutSeconds() const
{
    bool ok = false;
    const int seconds = m_timeoutField->text().trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : 0;
}

void MivSftpViewController::fillDescriptor(MivServiceData& record) const
{
    QVariantMap options;
    if (const int seconds = timeoutSeconds(); seconds > 0)
        options.insert(QStringLiteral("timeout"), seconds);
    // Stored even when the field is empty, unlike the time-out.
    options.insert(QStringLiteral("keys_path"), m_keysPathField->text());
    record.setDescriptor(std::make_shared<MivConnectionDescriptor>(options));
}

void MivSftpViewController::loadState()
{
    logLoading(false);
    const QVariantMap saved = savedState();
    loadText(saved, "sftp_host", fields().host);
    loadPort(saved, "sftp_port");
    loadText(saved, "sftp_user", fields().user);
    loadText(saved, "sftp_path", fields().path);
    loadText(saved, "sftp_keys_path", m_keysPathField);
    if (const auto timeout = savedString(saved, "sftp_timeout")) {
        // Only a text the field itself would take.
        int position = 0;
        QString text = *timeout;
        // To the validator an empty text is only Intermediate, so it is let through separately.
        // "90000" is above the limit and leaves the field as it was. The check runs on a copy
        // because validate() takes a string it may change.
        if (m_timeoutField->validator()->validate(text, position) == QValidator::Acceptable || text.isEmpty())
            m_timeoutField->setText(text);
    }
    loadPassword();
    logLoading(true);
}

void MivSftpViewController::saveState()
{
    save("sftp_host", fields().host->text());
    save("sftp_port", portValue());
    save("sftp_user", fields().user->text());
    save("sftp_path", fields().path->text());
    save("sftp_timeout", m_timeoutField->text());
    save("sftp_keys_path", m_keysPathField->text());
}

void MivSftpViewController::clearFields()
{
    m_timeoutField->setText(QString::fromLatin1(kDefaultTimeout));
    m_keysPathField->setText(defaultFilePath());
}

void MivSftpViewController::fillFields(const MivServiceData& service)
{
    // A service without options leaves both extra fields as they are.
    const MivConnectionDescriptorPtr options = service.descriptor();
    if (!options)
        return;
    const QVariant timeout = options->value(QStringLiteral("timeout"));
    if (timeout.isValid())
        m_timeoutField->setText(QString::number(timeout.toLongLong()));
    const QVariant keysPath = options->value(QStringLiteral("keys_path"));
    // An invalid variant is not a string either, so a missing option also ends here and the key
    // path stays.
    if (keysPath.typeId() != QMetaType::QString)
        return;
    // Whether the saved key is still there is the disk's to say: asked on a
    // worker; a path the user has changed meanwhile stays as typed.
    const QString shownNow = m_keysPathField->text();
    // The worker function has its own copy of the path and touches no control. Its answer is null
    // when the path is empty or cannot be looked up, and the field is then left alone.
    lookUp([path = keysPath.toString()] { return QVariant(existingKeyPath(path)); },
           [this, shownNow](const QVariant& found) {
               const QString path = found.toString();
               if (!path.isEmpty() && m_keysPathField->text() == shownNow)
                   m_keysPathField->setText(path);
           });
}

void MivSftpViewController::cpSelectFolder()
{
    // The button stays checked while the chooser runs and is released afterwards, whether or not a
    // file was chosen.
    m_keysPathSelector->setChecked(true);
    const QString start = m_keysPathField->text();
    const QString chosen = currentChooser()(view(), start.isEmpty() ? QUrl() : plat::Path::toFileQUrl(start));
    // Null means that nothing was chosen, so the field keeps its path.
    if (!chosen.isNull())
        m_keysPathField->setText(chosen);
    m_keysPathSelector->setChecked(false);
}
