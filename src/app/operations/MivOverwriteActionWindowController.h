#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/dialogs/MivModalWindowController.h"
#include "app/operations/MivFileOperationProcessor.h"
#include "platform/Mutex.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>

class MivFileOperationData;
class QLabel;
class QPushButton;

// Asks what to do with a name an operation found taken at its target: merge
// the folders, overwrite, rename or skip, for this conflict or for all later
// ones of the operation, or cancel the operation. A sheet on the window of the
// operation's progress view, or on the main window for an operation without
// one. One question at a time.
//
// A question may come from any thread. The GUI thread never waits for it; a
// worker that asks modally waits until the sheet ended, and finds the answer
// applied (or the operation cancelled) when it goes on.
class MivOverwriteActionWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    // The answers; the option codes of the record, except that 1 is merge.
    static constexpr qint64 kStatusMerge = 1;
    static constexpr qint64 kStatusOverwrite = 2;
    static constexpr qint64 kStatusSkip = 4;
    static constexpr qint64 kStatusRename = 5;

    // Called on the GUI thread once the user answered; never on cancel.
    using AnswerHandler = std::function<void(const std::shared_ptr<MivFileOperationData>& operation,
                                             const QString& path, qint64 status, bool merge, bool forAll)>;

    struct Answer
    {
        qint64 status = kStatusSkip;
        bool merge = false;
        bool forAll = false;
    };

    explicit MivOverwriteActionWindowController(QObject* parent = nullptr);
    ~MivOverwriteActionWindowController() override;

    // Any thread; the owner is only touched on the GUI thread. Without an
    // owner window nothing is shown and nobody is answered. With a handler
    // the answer goes to it, otherwise it is applied to the operation. A
    // modal question from a worker returns once the sheet ended. The
    // destination is the existing item the question is about, for a question
    // asked after the operation let go of it; none: the operation's.
    void showAlertSheetForWindow(QWidget* owner, const std::shared_ptr<MivFileOperationData>& operation,
                                 const QString& path, bool modal, AnswerHandler handler,
                                 const MivFileDataPtr& destination = nullptr);

    // Worker: asks about the operation's conflict on the window of its
    // progress view (the main window when it has none) and waits. Nothing
    // when the question was cancelled or could not be shown.
    static std::optional<Answer> askAndWait(const std::shared_ptr<MivFileOperationData>& operation,
                                            const QString& path);

    // The answer in the engine's terms (merge as an overwrite that merges).
    static MivFileOperationProcessor::OverwriteAnswer engineAnswer(const Answer& answer);
    // askAndWait() in the engine's terms.
    static std::optional<MivFileOperationProcessor::OverwriteAnswer> askEngine(
        const std::shared_ptr<MivFileOperationData>& operation, const QString& path);

    // Applies an answer to an operation that asked without a handler.
    void executeOperation(const std::shared_ptr<MivFileOperationData>& operation, const QString& path,
                          bool isSrcFolder);

    // A dialog made for one question goes once its sheet ended.
    void setDeleteWhenAnswered(bool value) { m_deleteWhenAnswered = value; }

    qint64 status() const { return m_status; }
    bool merge() const { return m_merge; }
    bool forAll() const { return m_forAll; }
    bool isAsking() const { return m_request != nullptr; }

    // The buttons' actions.
    void doMerge();
    void doMergeAll();
    void doOverWrite();
    void doOverwriteAll();
    void doRename();
    void doRenameAll();
    void doSkip();
    void doSkipAll();
    void doCancel();

    // The controls whose content depends on the conflict.
    QPushButton* mergeButton() const { return m_mergeButton; }
    QPushButton* mergeAllButton() const { return m_mergeAllButton; }
    QPushButton* overwriteButton() const { return m_overwriteButton; }
    QPushButton* overwriteAllButton() const { return m_overwriteAllButton; }
    QLabel* srcNameLabel() const { return m_srcNameLabel; }
    QLabel* destNameLabel() const { return m_destNameLabel; }
    QLabel* srcSizeLabel() const { return m_srcSizeLabel; }
    QLabel* destSizeLabel() const { return m_destSizeLabel; }
    QLabel* srcModLabel() const { return m_srcModLabel; }
    QLabel* destModLabel() const { return m_destModLabel; }

    // The source of the conflict and its path as shown.
    static MivFileDataPtr sourceForOperation(const std::shared_ptr<MivFileOperationData>& operation,
                                             QString* sourcePath);
    // The existing destination (refreshed) and its path: the one given, else
    // the one the engine recorded; no item when there is none.
    static MivFileDataPtr destinationForOperation(const std::shared_ptr<MivFileOperationData>& operation,
                                                  QString* destinationPath, const MivFileDataPtr& given = nullptr);

protected:
    void loadWindow(QWidget* window) override;

private:
    // Where a waiting worker learns that the sheet ended.
    struct Waiter
    {
        plat::Mutex mutex;
        std::condition_variable answered;
        bool done MIV_GUARDED_BY(mutex) = false;
        std::optional<Answer> answer MIV_GUARDED_BY(mutex);
        void release(std::optional<Answer> value);
        // Worker thread: until the sheet ended; its answer, if any.
        std::optional<Answer> wait();
    };
    struct Request
    {
        std::shared_ptr<MivFileOperationData> operation;
        QString path;
        bool isSrcFolder = false;
        AnswerHandler handler;
        std::shared_ptr<Waiter> waiter;
    };

    // GUI thread: fills the controls and begins the sheet; false when
    // nothing could be shown.
    bool present(QWidget* owner, const std::shared_ptr<MivFileOperationData>& operation, const QString& path,
                 AnswerHandler handler, const std::shared_ptr<Waiter>& waiter,
                 const MivFileDataPtr& destination = nullptr);
    void updateControls(const MivFileDataPtr& source, const QString& sourcePath, const MivFileDataPtr& destination,
                        const QString& destinationPath, bool isCopyMoveOper);
    void answer(qint64 status, bool merge, bool forAll);
    void didEndAlertSheet(int response);

    qint64 m_status = kStatusSkip;
    bool m_forAll = false;
    bool m_merge = false;
    std::unique_ptr<Request> m_request;
    bool m_deleteWhenAnswered = false;

    QLabel* m_destNameLabel = nullptr;
    QLabel* m_srcNameLabel = nullptr;
    QLabel* m_destModLabel = nullptr;
    QLabel* m_srcModLabel = nullptr;
    QLabel* m_destSizeLabel = nullptr;
    QLabel* m_srcSizeLabel = nullptr;
    QPushButton* m_mergeButton = nullptr;
    QPushButton* m_mergeAllButton = nullptr;
    QPushButton* m_overwriteButton = nullptr;
    QPushButton* m_overwriteAllButton = nullptr;
};
