/*
 * Turns an operation's reports into what its row in the operations list shows. Reports change the
 * fields and end in redisplay(), which posts a refresh to the GUI thread; that refresh finds the
 * row's cell in the list and has processView() copy the fields into it. openView() puts the row
 * into the list and doClose() takes it out. What needs the operation itself goes through data(),
 * which is null once the record is gone.
 */
#include "app/operations/MivFileOperationViewData.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/operations/MivAsyncProgressViewController.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivFileOperationTableView.h"
#include "app/operations/MivOperationText.h"
#include "app/shell/MivApplication.h"
#include "app/views/MivIconRenderer.h"
#include "platform/PathString.h"

#include <QLabel>
#include <QPushButton>

std::shared_ptr<MivFileOperationViewData> MivFileOperationViewData::initWithOwner(MivAsyncProgressViewController* owner)
{
    // The private constructor is out of reach for std::make_shared. A shared_ptr must own the
    // object before openView(), closeView() or redisplay() runs, as they use shared_from_this() or
    // weak_from_this().
    return std::shared_ptr<MivFileOperationViewData>(new MivFileOperationViewData(owner));
}

MivFileOperationViewData::MivFileOperationViewData(MivAsyncProgressViewController* owner)
    : m_owner(owner), m_subject(preparingText())
{
}

MivFileOperationViewData::~MivFileOperationViewData() = default;

QString MivFileOperationViewData::preparingText()
{
    return MivOperationText::localized("Calculating selected files total size …");
}

void MivFileOperationViewData::setData(const std::shared_ptr<MivFileOperationData>& data)
{
    m_data = data;
    if (!data)
        return;
    // With a null record or no current source, the picture set earlier stays.
    if (const MivFileDataPtr source = data->currentSource())
        m_picture = source->resolveIcon();
}

void MivFileOperationViewData::processView(MivFileOperationTableView* cell) const
{
    if (!cell)
        return;
    const auto record = data();
    cell->resumeButton()->setVisible(record && record->paused());
    MivFileOperationTableView::setProgressValues(cell->progress(), m_intermediate, m_currentValue, m_totalValue);
    cell->subject()->setText(m_subject);
    cell->timeField()->setText(m_timeString);
    cell->sizeField()->setText(m_sizeString);
    // The icon is rendered for the label's size and pixel ratio; without one, an empty pixmap
    // clears the label.
    const QSize iconSize = cell->imageField()->size();
    cell->imageField()->setPixmap(
        m_picture ? MivIconRenderer::pixmapFor(m_picture, iconSize, cell->devicePixelRatioF()) : QPixmap());
}

void MivFileOperationViewData::redisplay()
{
    // Reports come in bursts: one refresh waits at a time and shows the
    // fields as they are when it runs.
    if (m_redisplayPosted.exchange(true))
        return;
    const std::weak_ptr<MivFileOperationViewData> weak = weak_from_this();
    MivExec::runAsyncOnMainThread([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        // Cleared before the early returns and before the fields are read, so that a later report
        // can post again; left set, it would make redisplay() return at once from then on.
        self->m_redisplayPosted.store(false);
        MivAsyncProgressViewController* list = self->owner();
        if (!list)
            return;
        // Looked up at each refresh, as rows come and go; -1 means the row is not listed, for
        // example after doClose().
        const int index = int(list->dataArray().indexOf(self));
        if (index >= 0)
            self->processView(list->cellForRow(index));
    });
}

void MivFileOperationViewData::resume()
{
    if (const auto record = data())
        record->resume();
    redisplay();
}

void MivFileOperationViewData::cancel()
{
    if (const auto record = data())
        record->cancel();
    closeView();
}

void MivFileOperationViewData::openView()
{
    const auto self = shared_from_this();
    MivExec::runOnMainThread([self] {
        // Reset before addOperation(), so the row enters the list as preparing, with an animated
        // bar and no old time or size.
        self->m_intermediate = true;
        self->m_subject = preparingText();
        self->m_timeString.clear();
        self->m_sizeString.clear();
        self->redisplay();
        if (MivAsyncProgressViewController* list = self->owner())
            list->addOperation(self);
    });
}

void MivFileOperationViewData::closeView()
{
    // A cancel from the list comes on a worker; nobody waits for the GUI
    // thread here.
    const auto self = shared_from_this();
    // The captured self keeps this object alive until doClose() returns, even if removeOperation()
    // drops the list's reference.
    MivExec::runOnMainThreadAsync([self] { self->doClose(); });
}

void MivFileOperationViewData::doClose()
{
    // Both the operation's end and a cancel close the view.
    if (m_closed)
        return;
    // Set first, so that a second close, such as the operation's end after cancel(), returns above
    // and removes nothing twice.
    m_closed = true;
    m_intermediate = false;
    redisplay();
    if (const auto record = data()) {
        // On a later turn, after the step that ended the operation.
        MivExec::runAsyncOnMainThread([record] { record->close(); });
    }
    if (MivAsyncProgressViewController* list = owner())
        list->removeOperation(shared_from_this());
}

void MivFileOperationViewData::setSubjectString(const QString& path)
{
    const auto record = data();
    m_subject = MivOperationText::format(MivOperationText::localized("%@ %@"),
                                         {record ? record->operationString() : QString(),
                                          plat::PathString::lastPathComponent(path)});
    redisplay();
}

void MivFileOperationViewData::updateProgress(quint64 value, quint64 total)
{
    const auto record = data();
    // A paused operation has no pace to show.
    m_intermediate = !record || record->paused();
    // A double holds byte counts exactly up to 2^53; a total such as 5,000,000,000 exceeds the
    // bar's int range and is scaled in setProgressValues().
    m_totalValue = double(total);
    m_currentValue = double(value);
    redisplay();
}

void MivFileOperationViewData::updateProgressTime(const QString& time, const QString& size)
{
    m_timeString = time;
    m_sizeString = size;
    redisplay();
}

void MivFileOperationViewData::updateProgressIntermediate(bool intermediate)
{
    m_intermediate = intermediate;
    redisplay();
}

void MivFileOperationViewData::updatePicture(const MivIconDescriptorPtr& picture)
{
    m_picture = picture;
    redisplay();
}

void MivFileOperationViewData::redisplayProgress()
{
    redisplay();
}

QWidget* MivFileOperationViewData::overwriteAlertWindow() const
{
    return MivApplication::mainWindow();
}
