/*
 * Turns typed path text into a list of child folders to pick from, and reports Return and Escape
 * as signals. An edit goes through filterValues, which either narrows the children already read or
 * queues a lookup of another folder. Results come back on the main thread, where context, path and
 * children are replaced together. The generation number joins the two sides: a request takes a new
 * one, and its answer counts only while that number is still current. Queued work uses captured
 * copies instead of reading the members.
 */
#include "app/pathbar/MivEditPathCombo.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivUrlFileData.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/RegularExpression.h"
#include "platform/SerialQueue.h"

#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStringListModel>

namespace {

QString folded(const QString& text)
{
    return plat::RegularExpression::strippingDiacritics(text).toCaseFolded();
}

// A local folder's path, ending in "/".
QString folderPathOf(const MivFileDataPtr& item)
{
    const auto* addressed = dynamic_cast<const MivUrlFileData*>(item.get());
    QString path = addressed ? plat::Path::fromFileUrl(addressed->fileURL()) : QString();
    // The trailing slash lets remainder() see a child's name alone: with "/home/ann/" the text
    // "/home/ann/do" leaves "do", while "/home/ann" would leave "/do" and look like a change of
    // folder. An empty path stays empty.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// The child folders of a local folder, by path; worker thread.
QStringList childFoldersOf(const MivFileDataPtr& item, bool showHidden)
{
    QStringList children;
    auto* addressed = dynamic_cast<MivUrlFileData*>(item.get());
    if (!addressed || !item->isLocalFile())
        return children;
    plat::Error error;
    for (const QUrl& url : addressed->listURLElements(showHidden, false, &error)) {
        const QString path = plat::Path::fromFileUrl(url);
        if (!path.isEmpty())
            children << path;
    }
    // An error is logged, and the folders gathered so far are still returned.
    if (!error.isNull())
        MIV_LOG_INFO(QStringLiteral("Path editor listing: %1").arg(error.localizedDescription()));
    return children;
}

} // namespace

MivEditPathCombo::MivEditPathCombo(QWidget* parent)
    : QComboBox(parent),
      m_model(new QStringListModel(this)),
      m_queue(MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo.path-editor"))
{
    setObjectName(QStringLiteral("editPathCombo"));
    // lineEdit() is null until the box is editable, so this comes before the completer and the
    // connection.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setModel(m_model);
    // The list follows the typing while the focus stays in the text.
    auto* completer = new QCompleter(m_model, this);
    // applyFilter has already narrowed the model; the completer's own prefix match would hide
    // entries that differ from the text in diacritics.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    setCompleter(completer);
    connect(lineEdit(), &QLineEdit::textEdited, this, &MivEditPathCombo::filterValues);
}

MivEditPathCombo::~MivEditPathCombo() = default;

bool MivEditPathCombo::beginsWithFolded(const QString& text, const QString& prefix)
{
    return folded(text).startsWith(folded(prefix));
}

QString MivEditPathCombo::remainder(const QString& text, const QString& currentPath)
{
    const bool textLonger = text.size() >= currentPath.size();
    // The "#" pins the match to the start. "/home/us" against "/home/" gives "us"; "/etc" against
    // "/home/" gives "#/home/", whose slashes send filterValues to another folder.
    const QString longer = QLatin1Char('#') + (textLonger ? text : currentPath);
    const QString shorter = QLatin1Char('#') + (textLonger ? currentPath : text);
    return QString(longer).remove(shorter);
}

void MivEditPathCombo::setContext(const MivFileDataPtr& item)
{
    if (item == m_context || (item && m_context && item->isEqual(m_context.get())))
        return;
    m_children.clear();
    m_filter.clear();
    m_context = item;
    m_currentPath = item ? folderPathOf(item) : QString();
    applyFilter();
    // Comes after applyFilter, which puts the old text back. Text set by code does not emit
    // textEdited, so no filtering starts here.
    setEditText(m_currentPath);
    if (item)
        readChildren(item, QString());
    else
        ++m_generation; // a read still on its way is for a folder no longer shown
}

QStringList MivEditPathCombo::offeredPaths() const
{
    return m_model->stringList();
}

void MivEditPathCombo::applyFilter()
{
    QStringList offered;
    for (const QString& child : std::as_const(m_children)) {
        if (m_filter.isEmpty() || beginsWithFolded(child, m_filter))
            offered << child;
    }
    // Resetting the model makes the combo box change its edit text, so the typed text is kept and
    // put back.
    const QString text = currentText();
    m_model->setStringList(offered);
    setEditText(text);
}

void MivEditPathCombo::filterValues(const QString& text)
{
    if (!remainder(text, m_currentPath).contains(QLatin1Char('/'))) {
        // Within one folder level: only the list narrows.
        ++m_generation;
        m_filter = text;
        applyFilter();
        return;
    }
    // Text without a leading slash is taken from the root, and cleared text becomes "/".
    const QString typed = text.startsWith(QLatin1Char('/')) ? text : QLatin1Char('/') + text;
    const int slash = typed.lastIndexOf(QLatin1Char('/'));
    // "/home/ann" looks up "/home" and is then used as the filter; "/etc" has no slash but the
    // root's and is looked up itself.
    const QString folder = slash == 0 ? typed : typed.left(slash);
    const quint64 generation = ++m_generation;
    ++m_reading;
    const bool hidden = m_showHidden;
    QPointer<MivEditPathCombo> self(this);
    // Both guards are merely carried through the worker and tested on the main thread. m_alive
    // expires once the editor's members are destroyed.
    std::weak_ptr<int> alive = m_alive;
    // Making the item and asking whether it exists may wait on the disk.
    m_queue->async([self, alive, folder, typed, hidden, generation] {
        MivFileDataPtr item;
        QStringList children;
        try {
            item = MivFileDataManager::makeInstanceForString(folder, true);
            if (item && (!item->isLocalFile() || !item->exists() || !item->folder()))
                item = nullptr;
            if (item)
                children = childFoldersOf(item, hidden);
        } catch (const std::exception& e) {
            MIV_LOG_INFO(QStringLiteral("Path editor: %1").arg(QString::fromUtf8(e.what())));
            // The listing may have thrown after the item was made; keeping the item would re-root
            // the editor with an empty list.
            item = nullptr;
        }
        MivExec::runAsyncOnMainThread([self, alive, item, children, generation, folder, typed] {
            if (alive.expired() || !self)
                return;
            // Lowered for overtaken answers too, or isReading() would stay true.
            --self->m_reading;
            if (generation == self->m_generation && item) {
                // Re-rooted at the typed folder, the text kept as typed.
                self->m_context = item;
                self->m_currentPath = folderPathOf(item);
                self->m_children = children;
                self->m_filter.clear();
                self->applyFilter();
                self->setEditText(typed);
                // Narrows the new list by the typed name. When the folder is the text itself, as
                // with "/etc", the path is now "/etc/" and the remainder "/" would start the same
                // lookup again.
                if (folder != typed)
                    self->filterValues(typed);
            }
            Q_EMIT self->listingApplied();
        });
    });
}

void MivEditPathCombo::readChildren(const MivFileDataPtr& item, const QString& retype)
{
    const quint64 generation = ++m_generation;
    ++m_reading;
    const bool hidden = m_showHidden;
    QPointer<MivEditPathCombo> self(this);
    std::weak_ptr<int> alive = m_alive;
    m_queue->async([self, alive, item, hidden, generation, retype] {
        QStringList children;
        try {
            children = childFoldersOf(item, hidden);
        } catch (const std::exception& e) {
            // Unlike in filterValues, a failed read still delivers its empty list, because the
            // context was already set.
            MIV_LOG_INFO(QStringLiteral("Path editor: %1").arg(QString::fromUtf8(e.what())));
        }
        MivExec::runAsyncOnMainThread([self, alive, item, children, generation, retype] {
            if (alive.expired() || !self)
                return;
            self->applyChildren(item, children, generation, retype);
        });
    });
}

void MivEditPathCombo::applyChildren(const MivFileDataPtr& item, const QStringList& children, quint64 generation,
                                     const QString& retype)
{
    --m_reading;
    if (generation == m_generation && item == m_context) {
        m_children = children;
        applyFilter();
        if (!retype.isEmpty())
            filterValues(retype);
    }
    Q_EMIT listingApplied();
}

void MivEditPathCombo::showPopup()
{
    m_poppedUp = true;
    QComboBox::showPopup();
}

void MivEditPathCombo::hidePopup()
{
    m_poppedUp = false;
    QComboBox::hidePopup();
}

void MivEditPathCombo::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With the list open, Return is left to the base class, which handles the highlighted
        // entry.
        if (m_poppedUp)
            break;
        Q_EMIT openRequested(currentText());
        event->accept();
        return;
    case Qt::Key_Escape:
        Q_EMIT editCancelled();
        event->accept();
        return;
    default:
        break;
    }
    QComboBox::keyPressEvent(event);
}
