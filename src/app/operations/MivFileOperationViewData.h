#pragma once

#include "app/operations/IMivOperationViewContext.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class MivAsyncProgressViewController;
class MivFileOperationData;
class MivFileOperationTableView;

// One row of the background operations list and the progress view of its
// operation. The list and the operation record both hold it; it holds the
// record weakly and its list not at all.
//
// Threads: the fields live on the GUI thread, where the operations
// controller talks to the view. cancel() runs where the list sends it (the
// shared operation queue), and closeView() may come from there: both reach
// the list on the GUI thread without waiting for it.
class MivFileOperationViewData : public IMivOperationViewContext,
                                 public std::enable_shared_from_this<MivFileOperationViewData>
{
public:
    static std::shared_ptr<MivFileOperationViewData> initWithOwner(MivAsyncProgressViewController* owner);
    ~MivFileOperationViewData() override;

    // GUI thread.
    double totalValue() const { return m_totalValue; }
    double currentValue() const { return m_currentValue; }
    bool intermediate() const { return m_intermediate; }
    QString subject() const { return m_subject; }
    QString timeString() const { return m_timeString; }
    QString sizeString() const { return m_sizeString; }
    MivIconDescriptorPtr picture() const { return m_picture; }
    MivAsyncProgressViewController* owner() const { return m_owner.data(); }

    std::shared_ptr<MivFileOperationData> data() const { return m_data.lock(); }
    // Keeps the record (weakly); the row's picture is its current source's
    // icon.
    void setData(const std::shared_ptr<MivFileOperationData>& data);

    // Fills a cell from the fields; nothing for no cell.
    void processView(MivFileOperationTableView* cell) const;
    // Refreshes the row's cell, if the list shows one, on a later turn.
    void redisplay();
    // The operation goes on where it waits, and the row shows it.
    void resume();
    // Any thread: the operation stops and the row goes.
    void cancel();

    // IMivOperationViewContext
    void openView() override;
    void closeView() override;
    void setSubjectString(const QString& path) override;
    void updateProgress(quint64 value, quint64 total) override;
    void updateProgressTime(const QString& time, const QString& size) override;
    void updateProgressIntermediate(bool intermediate) override;
    bool showsPicture() const override { return true; }
    void updatePicture(const MivIconDescriptorPtr& picture) override;
    void redisplayProgress() override;
    // Questions about taken names go to the main window.
    QWidget* overwriteAlertWindow() const override;

    // The first subject of every row.
    static QString preparingText();

private:
    explicit MivFileOperationViewData(MivAsyncProgressViewController* owner);
    void doClose();

    const QPointer<MivAsyncProgressViewController> m_owner;
    std::weak_ptr<MivFileOperationData> m_data;
    double m_totalValue = 0;
    double m_currentValue = 0;
    bool m_intermediate = true;
    QString m_subject;
    QString m_timeString;
    QString m_sizeString;
    MivIconDescriptorPtr m_picture;
    bool m_closed = false;
    std::atomic<bool> m_redisplayPosted{false};
};
