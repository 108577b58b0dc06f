#pragma once

#include "app/dialogs/MivModalWindowController.h"
#include "app/operations/IMivOperationViewContext.h"

#include <QString>

#include <memory>

class MivFileOperationData;
class QLabel;
class QProgressBar;
class QPushButton;

// The progress sheet of a foreground operation: what is being prepared or
// written, a bar, the time and size lines, and buttons that send the
// operation to the background list or cancel it. It is the operation's
// progress view until the operation ends or moves to the background, where
// a row of the list takes over what the sheet shows.
//
// The sheet runs application-modal without a loop of its own: opening it
// returns at once, and its first turn starts the operation. Its end follows
// the modal base: closeView (the operation is done) closes the record;
// Cancel, Escape or closing the window cancels it, then closes it.
//
// The record owns the sheet (as its view) and may let go of it on any
// thread; the sheet is always destroyed on the GUI thread, later. Every
// view call comes on the GUI thread.
class MivProgressWindowController : public MivModalWindowController, public IMivOperationViewContext
{
    Q_OBJECT

public:
    // A sheet for the operation, which it keeps weakly; modal relative to
    // the active window.
    static std::shared_ptr<MivProgressWindowController> initWithOperation(
        const std::shared_ptr<MivFileOperationData>& operation);

    std::shared_ptr<MivFileOperationData> operation() const { return m_operation.lock(); }

    // IMivOperationViewContext.
    void openView() override;
    void closeView() override;
    void setSubjectString(const QString& subject) override;
    void updateProgress(quint64 value, quint64 total) override;
    void updateProgressIntermediate(bool intermediate) override;
    void updateProgressTime(const QString& time, const QString& size) override;
    void redisplayProgress() override;
    // Overwrite questions are sheets on this window while it is on screen.
    QWidget* overwriteAlertWindow() const override;
    // Hands the bar (unscaled), its indeterminate flag and the three lines
    // to the view that takes over.
    void updateView(const std::shared_ptr<IMivOperationViewContext>& view) override;

    // Hides the window when it is shown; harmless twice. GUI thread.
    void orderOut();

    // Actions of the window.
    void toBackground();
    // Kept for the window's action list; an operation is paused from the
    // background list, not here.
    void pause() {}

    // What the window shows.
    QLabel* subjectText() const { return m_subjectText; }
    QLabel* timeProgressText() const { return m_timeProgressText; }
    QLabel* sizeProgressText() const { return m_sizeProgressText; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QPushButton* backgroundButton() const { return m_backgroundButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // The bar in bytes, before it is scaled into the widget's int range.
    quint64 progressValue() const { return m_value; }
    quint64 progressMaximum() const { return m_maximum; }
    bool isIndeterminate() const { return m_indeterminate; }

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;
    // Tells the record to start, on the first turn only.
    void processInLoop() override;
    void processResult(int response) override;
    void closeData() override;
    void movedToBackground() override;
    // Return does not end the sheet: only the operation's end does.
    bool validate() override { return false; }

private:
    explicit MivProgressWindowController(const std::weak_ptr<MivFileOperationData>& operation);
    ~MivProgressWindowController() override;
    // The record's owner lets go on any thread; the sheet goes on the GUI thread.
    struct Deleter
    {
        void operator()(MivProgressWindowController* sheet) const;
    };
    void applyBar();
    void closeRecord();

    // The record owns its view.
    const std::weak_ptr<MivFileOperationData> m_operation;
    bool m_opened = false;
    bool m_started = false;
    bool m_closed = false;
    bool m_recordClosed = false;

    // The bar's state in bytes; the widget shows it scaled.
    quint64 m_value = 0;
    quint64 m_maximum = 0;
    bool m_indeterminate = true;

    // Children of the window, which lives as long as the sheet.
    QLabel* m_subjectText = nullptr;
    QLabel* m_timeProgressText = nullptr;
    QLabel* m_sizeProgressText = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_backgroundButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
