#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// One row of the background operations list ("InfoCell"): the operation's
// icon, subject, progress bar, time and size texts, a Cancel button and a
// Resume button. It shows what its row fills in; its buttons only announce
// themselves, the list decides which row they mean. GUI thread only.
class MivFileOperationTableView : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* kIdentifier = "InfoCell";
    static constexpr int kHeight = 52;

    explicit MivFileOperationTableView(QWidget* parent = nullptr);
    ~MivFileOperationTableView() override;

    QLabel* subject() const { return m_subject; }
    QProgressBar* progress() const { return m_progress; }
    QLabel* timeField() const { return m_timeField; }
    QLabel* sizeField() const { return m_sizeField; }
    QLabel* imageField() const { return m_imageField; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* resumeButton() const { return m_resumeButton; }

    // An indeterminate bar animates; a determinate one shows value of total
    // bytes, scaled into the bar's int range when the total is larger.
    static void setProgressValues(QProgressBar* bar, bool indeterminate, double value, double total);

Q_SIGNALS:
    void cancelRequested(QWidget* sender);
    void resumeRequested(QWidget* sender);

private:
    QLabel* m_subject = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_timeField = nullptr;
    QLabel* m_sizeField = nullptr;
    QLabel* m_imageField = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_resumeButton = nullptr;
};
