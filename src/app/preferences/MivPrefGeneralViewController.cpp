#include "app/preferences/MivPrefGeneralViewController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/controls/MivNumericTextField.h"
#include "app/dropbox/MivDropboxAuthResult.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/preferences/MivFolderViewerRole.h"
#include "app/preferences/MivPreferencePaneImage.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivPreferences.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Qos.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <functional>

const QString MivPrefGeneralViewController::kAdminModeKey = QStringLiteral("MivoAdminMode");
const QString MivPrefGeneralViewController::kFolderViewerBeforeKey = QStringLiteral("MivoFolderViewerBefore");
const QString MivPrefGeneralViewController::kLanguagesKey = QStringLiteral("AppleLanguages");

namespace {

struct CheckBoxSetting
{
    const char* name;
    const char* title;
    std::function<bool(const MivContext&)> get;
    std::function<void(MivContext&, bool)> set;
};

#define MIV_BOX(name, title, getter, setter)                                                             \
    CheckBoxSetting                                                                                      \
    {                                                                                                    \
        name, QT_TRANSLATE_NOOP("MivPrefGeneralViewController", title),                                  \
            [](const MivContext& c) { return c.getter(); }, [](MivContext& c, bool on) { c.setter(on); } \
    }

// Group by group, as the pane shows them. The two package settings
// (packagesFirst, treatPackagesAsFolders) have no box: file packages mean
// nothing here. Their stored values are still read and kept.
const std::vector<CheckBoxSetting>& listingBoxes()
{
    static const std::vector<CheckBoxSetting> boxes = {
        MIV_BOX("groupFoldersButton", "Folders before files", foldersFirst, setFoldersFirst),
        MIV_BOX("iconPreviewButton", "Icons show previews of the contents", iconPreview, setIconPreview),
        MIV_BOX("useLocalizedFileNamesButton", "Show localized names", useLocalizedNames, setUseLocalizedNames),
    };
    return boxes;
}

const std::vector<CheckBoxSetting>& operationBoxes()
{
    static const std::vector<CheckBoxSetting> boxes = {
        MIV_BOX("useAlwaysTrash", "Move deleted items to the trash", useTrash, setUseTrash),
        MIV_BOX("confirmCopyButton", "Show the dialog before copying and moving", confirmCopy, setConfirmCopy),
        MIV_BOX("confirmDeleteButton", "Ask before deleting", confirmDelete, setConfirmDelete),
        MIV_BOX("defaultInBackground", "Start file operations in the background", doInBackground, setDoInBackground),
        MIV_BOX("queueFOButton", "Queue file operations", queueFileOperations, setQueueFileOperations),
        MIV_BOX("startPausedButton", "Queued operations start paused", startPausedFileOperations,
                setStartPausedFileOperations),
    };
    return boxes;
}

const std::vector<CheckBoxSetting>& pluginBoxes()
{
    static const std::vector<CheckBoxSetting> boxes = {
        MIV_BOX("enableSVN", "Subversion support", enableSVN, setEnableSVN),
        MIV_BOX("enableGIT", "Git support", enableGIT, setEnableGIT),
    };
    return boxes;
}

#undef MIV_BOX

} // namespace

MivPrefGeneralViewController::MivPrefGeneralViewController(MivDropboxManagerV2* dropbox, QWidget* parent)
    : QWidget(parent)
    , m_dropbox(dropbox ? dropbox : &MivDropboxManagerV2::dropBoxManager())
{
    setObjectName(viewIdentifier());
    build();
    didBuildControls();
}

MivPrefGeneralViewController::~MivPrefGeneralViewController()
{
    if (m_dropbox->apiCallDelegate() == this)
        m_dropbox->setApiCallDelegate(nullptr);
}

QIcon MivPrefGeneralViewController::toolbarItemImage() const
{
    return mivPreferencePaneImage(QStringLiteral("gearshape"));
}

void MivPrefGeneralViewController::build()
{
    auto* outer = new QVBoxLayout(this);
    auto* language = new QFormLayout;
    m_languageButton = new QComboBox(this);
    m_languageButton->setObjectName(QStringLiteral("languageButton"));
    language->addRow(tr("Language:"), m_languageButton);
    outer->addLayout(language);
    auto* layout = new QHBoxLayout;
    outer->addLayout(layout);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    layout->addLayout(left);
    layout->addLayout(right);

    const auto addBoxes = [this](QVBoxLayout* column, const QString& title, const std::vector<CheckBoxSetting>& boxes) {
        auto* group = new QGroupBox(title, this);
        auto* rows = new QVBoxLayout(group);
        for (const CheckBoxSetting& setting : boxes) {
            auto* box = new QCheckBox(QCoreApplication::translate("MivPrefGeneralViewController", setting.title), this);
            box->setObjectName(QLatin1String(setting.name));
            rows->addWidget(box);
            // The user's clicks only: filling the box stores nothing.
            connect(box, &QCheckBox::clicked, this, [&setting](bool on) {
                if (const auto context = MivContext::context())
                    setting.set(*context, on);
            });
        }
        column->addWidget(group);
        return rows;
    };
    addBoxes(left, tr("Listings"), listingBoxes());
    QVBoxLayout* operations = addBoxes(left, tr("File operations"), operationBoxes());
    auto* limit = new QFormLayout;
    m_maxSimOpers = new MivNumericTextField(this);
    m_maxSimOpers->setObjectName(QStringLiteral("maxSimOpers"));
    limit->addRow(tr("Queued operations running at once:"), m_maxSimOpers);
    operations->addLayout(limit);
    left->addStretch(1);

    auto* quickSearch = new QGroupBox(tr("Quick search in the file panels"), this);
    auto* qsRows = new QVBoxLayout(quickSearch);
    m_qsOptions = new QButtonGroup(this);
    m_qsOptions->setObjectName(QStringLiteral("qsOptions"));
    const std::pair<int, const char*> options[] = {
        {1, QT_TR_NOOP("Typing selects the first matching name")},
        {2, QT_TR_NOOP("Typing opens the quick-search field")},
        {0, QT_TR_NOOP("Off")},
    };
    for (const auto& [tag, title] : options) {
        auto* button = new QRadioButton(tr(title), this);
        button->setObjectName(QStringLiteral("qsOptions.%1").arg(tag));
        m_qsOptions->addButton(button, tag);
        qsRows->addWidget(button);
    }
    m_qsBeginning = new QCheckBox(tr("Match at the start of names"), this);
    m_qsBeginning->setObjectName(QStringLiteral("qsBeginning"));
    m_qsEnding = new QCheckBox(tr("The text before a dot ends right at the dot"), this);
    m_qsEnding->setObjectName(QStringLiteral("qsEnding"));
    qsRows->addWidget(m_qsBeginning);
    qsRows->addWidget(m_qsEnding);
    right->addWidget(quickSearch);

    QVBoxLayout* plugins = addBoxes(right, tr("Version control"), pluginBoxes());
    auto* client = new QFormLayout;
    m_svnVersionSelector = new QComboBox(this);
    m_svnVersionSelector->setObjectName(QStringLiteral("svnVersionSelector"));
    client->addRow(tr("Subversion client:"), m_svnVersionSelector);
    plugins->addLayout(client);

    m_runInAdminMode = new QCheckBox(tr("Run in administrator mode"), this);
    m_runInAdminMode->setObjectName(QStringLiteral("runInAdminMode"));
    right->addWidget(m_runInAdminMode);
    m_defaultFileBrowserButton = new QCheckBox(tr("Open folders with this program for the desktop"), this);
    m_defaultFileBrowserButton->setObjectName(QStringLiteral("defaultFileBrowserButton"));
    right->addWidget(m_defaultFileBrowserButton);

    auto* dropbox = new QGroupBox(tr("Dropbox"), this);
    auto* dropboxRows = new QFormLayout(dropbox);
    m_pathToDropbox = new QLineEdit(this);
    m_pathToDropbox->setObjectName(QStringLiteral("pathToDropbox"));
    m_pathToDropbox->setReadOnly(true);
    m_dropboxAccount = new QLineEdit(this);
    m_dropboxAccount->setObjectName(QStringLiteral("dropboxAccount"));
    m_dropboxAccount->setReadOnly(true);
    m_dropboxOperationButton = new QPushButton(tr("Link Dropbox"), this);
    m_dropboxOperationButton->setObjectName(QStringLiteral("dropboxOperationButton"));
    dropboxRows->addRow(tr("Local folder:"), m_pathToDropbox);
    dropboxRows->addRow(tr("Account:"), m_dropboxAccount);
    dropboxRows->addRow(QString(), m_dropboxOperationButton);
    right->addWidget(dropbox);
    connect(m_dropboxOperationButton, &QPushButton::clicked, this, [this] { doDropboxOperation(); });
    right->addStretch(1);

    connect(m_languageButton, &QComboBox::activated, this, [this](int index) { languageSelected(index); });
    connect(m_defaultFileBrowserButton, &QCheckBox::clicked, this, [this](bool on) { defaultFileBrowserAction(on); });
    connect(m_maxSimOpers, &QLineEdit::editingFinished, this, [this] { updateMaxSimOpers(); });
    connect(m_qsOptions, &QButtonGroup::idClicked, this, [this](int tag) { qsOptionChanged(tag); });
    connect(m_qsBeginning, &QCheckBox::clicked, this, [](bool on) {
        if (const auto context = MivContext::context())
            context->setQuickSearchBeginning(on);
    });
    connect(m_qsEnding, &QCheckBox::clicked, this, [](bool on) {
        if (const auto context = MivContext::context())
            context->setQuickSearchEnding(on);
    });
    connect(m_svnVersionSelector, &QComboBox::activated, this, [this](int index) {
        if (const auto context = MivContext::context())
            context->setSvnVersion(m_svnVersionSelector->itemText(index));
    });
    connect(m_runInAdminMode, &QCheckBox::clicked, this, [](bool on) {
        // Recorded only: start-up asks the file layer, which never runs as
        // administrator here.
        MivPreferences::sharedInstance().setObject(on, kAdminModeKey);
    });
}

void MivPrefGeneralViewController::didBuildControls()
{
    m_dropbox->setApiCallDelegate(this);
    m_pathToDropbox->clear();
    m_dropboxAccount->clear();
    const auto context = MivContext::context();
    if (!context)
        return;
    m_maxSimOpers->setMaxDigits(3);
    m_maxSimOpers->setMinValue(1);
    m_maxSimOpers->setDefaultString(QStringLiteral("1"));
    m_maxSimOpers->setMaximumWidth(m_maxSimOpers->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 16);

    for (const auto* boxes : {&listingBoxes(), &operationBoxes(), &pluginBoxes()}) {
        for (const CheckBoxSetting& setting : *boxes) {
            if (auto* box = findChild<QCheckBox*>(QLatin1String(setting.name)))
                box->setChecked(setting.get(*context));
        }
    }
    m_qsBeginning->setChecked(context->quickSearchBeginning());
    m_qsEnding->setChecked(context->quickSearchEnding());
    const qint64 option = context->quickSearchOption();
    if (QAbstractButton* button = m_qsOptions->button(int(option)))
        button->setChecked(true);
    m_qsBeginning->setEnabled(option == 1);
    m_qsEnding->setEnabled(option == 1);
    m_maxSimOpers->setText(QString::number(context->maxSimultaneousTransfers()));
    const QVariant admin = MivPreferences::sharedInstance().objectForKey(kAdminModeKey);
    m_runInAdminMode->setChecked(admin.isValid() && admin.toBool());

    // Each language as its own name and its code; the one in use selected.
    for (const QString& code : localizations()) {
        const QLocale locale(code);
        m_languageButton->addItem(QStringLiteral("%1 (%2)").arg(QLocale::languageToString(locale.language()), code),
                                  code);
    }
    m_languageButton->setCurrentIndex(m_languageButton->findData(localizations().value(0)));

    // xdg-mime answers on a worker; the box waits for it.
    m_defaultFileBrowserButton->setEnabled(false);
    QPointer<MivPrefGeneralViewController> self(this);
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async([self] {
        const bool ours = MivFolderViewerRole::isOurs();
        MivExec::runAsyncOnMainThread([self, ours] {
            if (self)
                self->showFolderViewerRole(ours);
        });
    });
}

void MivPrefGeneralViewController::defaultFileBrowserAction(bool on)
{
    m_defaultFileBrowserButton->setEnabled(false);
    const QString remembered = MivPreferences::sharedInstance().objectForKey(kFolderViewerBeforeKey).toString();
    QPointer<MivPrefGeneralViewController> self(this);
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async([self, on, remembered] {
        QString before;
        if (on)
            before = MivFolderViewerRole::enable(remembered);
        else
            MivFolderViewerRole::disable(remembered);
        const bool ours = MivFolderViewerRole::isOurs();
        MivExec::runAsyncOnMainThread([self, on, before, ours] {
            MivPreferences& defaults = MivPreferences::sharedInstance();
            // The handler to give back is kept while the program holds the role.
            if (on && ours)
                defaults.setObject(before, kFolderViewerBeforeKey);
            else if (!ours)
                defaults.removeObjectForKey(kFolderViewerBeforeKey);
            if (self)
                self->showFolderViewerRole(ours);
        });
    });
}

void MivPrefGeneralViewController::showFolderViewerRole(bool ours)
{
    m_defaultFileBrowserButton->setChecked(ours);
    m_defaultFileBrowserButton->setEnabled(true);
    Q_EMIT folderViewerRoleShown();
}

void MivPrefGeneralViewController::viewDidAppear()
{
    MIV_LOG_DEBUG(QStringLiteral("View did appear: %1").arg(viewIdentifier()));
    handleDropboxAuthWithResult(std::nullopt);
    // The clients are looked for on disk: off the GUI thread.
    QPointer<MivPrefGeneralViewController> self(this);
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async([self] {
        const QStringList titles = MivSvnDataManager::availablePlugins();
        MivExec::runAsyncOnMainThread([self, titles] {
            if (self)
                self->showSvnVersions(titles);
        });
    });
}

void MivPrefGeneralViewController::showSvnVersions(const QStringList& titles)
{
    // Each title once, however often the pane is shown.
    for (const QString& title : titles) {
        if (m_svnVersionSelector->findText(title, Qt::MatchExactly) < 0)
            m_svnVersionSelector->addItem(title);
    }
    if (const auto context = MivContext::context())
        m_svnVersionSelector->setCurrentIndex(m_svnVersionSelector->findText(context->svnVersion(), Qt::MatchExactly));
    Q_EMIT svnVersionsLoaded();
}

void MivPrefGeneralViewController::updateMaxSimOpers()
{
    if (m_valueFieldChange)
        return;
    m_valueFieldChange = true;
    const qint64 value = m_maxSimOpers->text().toLongLong();
    if (const auto context = MivContext::context(); context && context->maxSimultaneousTransfers() != value)
        context->setMaxSimultaneousTransfers(value);
    m_maxSimOpers->setText(QString::number(value));
    m_valueFieldChange = false;
}

void MivPrefGeneralViewController::qsOptionChanged(int tag)
{
    m_qsBeginning->setEnabled(tag == 1);
    m_qsEnding->setEnabled(tag == 1);
    if (const auto context = MivContext::context())
        context->setQuickSearchOption(tag);
}

QStringList MivPrefGeneralViewController::localizations()
{
    // No translations are shipped: the English texts are the program's own.
    return {QStringLiteral("en")};
}

void MivPrefGeneralViewController::languageSelected(int index)
{
    QString code = m_languageButton->itemData(index).toString();
    if (code.isEmpty()) {
        code = localizations().value(0);
        m_languageButton->setCurrentIndex(m_languageButton->findData(code));
    }
    MivPreferences::sharedInstance().setObject(QStringList{code}, kLanguagesKey);
    MivAlert* alert = MivAlertUtils::alertWithMessageText(
        tr("Language setting for MIVO Zedarirov has changed. Do you want to relaunch the app now?"), tr("Relaunch Now"),
        tr("Don't Relaunch"), QString(), tr("MIVO Zedarirov will not use the new language until relaunched."));
    alert->setAlertStyle(MivAlert::Style::Warning);
    alert->setEscapeButton(1);
    QPointer<MivPrefGeneralViewController> self(this);
    alert->beginSheetModalForWindow(window(), [self, alert](int answer) {
        alert->deleteLater();
        if (self && answer == MivAlert::kFirstButtonReturn)
            Q_EMIT self->relaunchRequested();
    });
}

void MivPrefGeneralViewController::doDropboxOperation()
{
    if (m_dropbox->isLinked()) {
        m_dropbox->doUnlink();
        return;
    }
    // Without an application key the manager answers an error result,
    // which shows the reason.
    m_dropbox->doLink();
}

void MivPrefGeneralViewController::handleDropboxAuthWithResult(const std::optional<MivDropboxAuthResult>& result)
{
    if (result && result->kind == MivDropboxAuthResult::Kind::Error)
        MivErrorPresenter::presentErrorWithCode(qint64(result->kind), result->description);
    m_pathToDropbox->setText(MivDropboxManagerV2::detectDropboxFolder());
    const bool linked = m_dropbox->isLinked();
    m_dropboxOperationButton->setText(linked ? tr("Unlink Dropbox") : tr("Link Dropbox"));
    if (!linked)
        m_dropboxAccount->clear();
    else if (m_dropboxAccount->text().isEmpty())
        m_dropbox->loadAccountInfo();
}

void MivPrefGeneralViewController::accountInfoLoaded(const QVariantMap& info)
{
    QString text = info.value(QStringLiteral("UserName")).toString();
    const QString email = info.value(QStringLiteral("email")).toString();
    if (!email.isEmpty())
        text += QStringLiteral(" (%1)").arg(email);
    m_dropboxAccount->setText(text);
}

void MivPrefGeneralViewController::accountInfoLoadFailed(const QString&) { m_dropboxAccount->clear(); }
