#include "app/filetools/MivGoToPathWindowController.h"

#include "FileData/MivExec.h"
#include "app/panel/MivFilesViewController.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

MivGoToPathWindowController::MivGoToPathWindowController(const QString& startPath, QObject* parent)
    : MivModalWindowController(parent), m_startPath(startPath)
{
}

MivGoToPathWindowController::~MivGoToPathWindowController() = default;

void MivGoToPathWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Go to Folder"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("Go to the folder:"), window));
    m_pathField = new QLineEdit(window);
    m_pathField->setObjectName(QStringLiteral("pathField"));
    m_pathField->setMinimumWidth(360);
    m_pathField->setText(m_startPath);
    m_pathField->selectAll();
    layout->addWidget(m_pathField);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Go"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &MivGoToPathWindowController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivGoToPathWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivGoToPathWindowController::performOnSheetForWindow(QWidget* window)
{
    showModalSheetForWindow(window, {});
}

QString MivGoToPathWindowController::expandedPath(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("~"))
        return QDir::homePath();
    if (trimmed.startsWith(QLatin1String("~/")))
        return QDir::homePath() + trimmed.mid(1);
    return trimmed;
}

bool MivGoToPathWindowController::validate()
{
    return !m_pathField->text().trimmed().isEmpty();
}

void MivGoToPathWindowController::processResult(int response)
{
    if (response != kResponseStop)
        return;
    const QString path = expandedPath(m_pathField->text());
    QPointer<MivGoToPathWindowController> self(this);
    Opener opener = m_opener;
    // Whether the folder exists and can be read is the disk's to say.
    MivExec::addOperationWithBlock(
        [self, path, opener] {
            const MivFileDataPtr folder = MivFilesViewController::openableFolder(path, true);
            MivExec::runAsyncOnMainThread([self, folder, opener] {
                if (folder && opener)
                    opener(folder);
                if (self)
                    Q_EMIT self->resolved(folder != nullptr);
            });
        },
        MivExec::sharedOperationQueue());
}
