#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QString>

#include <functional>
#include <memory>

class MivFileOperationData;
class QWidget;

// The progress view of one operation: the progress sheet of a foreground
// operation or a row of the background list. The record tells it its
// subject and when it has nothing to do; the operations controller drives
// the rest. Every call comes on the GUI thread. Views answer only what they
// show: the defaults do nothing.
class IMivOperationViewContext
{
public:
    virtual ~IMivOperationViewContext() = default;

    // The subject line (the preparing text while the size is counted).
    virtual void setSubjectString(const QString& subject) = 0;
    // The operation ended or had nothing to do: the view goes away.
    virtual void closeView() = 0;

    // The view starts its operation; returns without waiting for it.
    virtual void openView() {}
    // Bytes done of bytes in total.
    virtual void updateProgress(quint64 value, quint64 total) { (void)value, (void)total; }
    // The size of the work is not known yet.
    virtual void updateProgressIntermediate(bool intermediate) { (void)intermediate; }
    // "Time: … (ETA: …) [… /s]" and "done / total".
    virtual void updateProgressTime(const QString& time, const QString& size) { (void)time, (void)size; }
    // Only views that show a picture answer true; updatePicture goes to them.
    virtual bool showsPicture() const { return false; }
    virtual void updatePicture(const MivIconDescriptorPtr& picture) { (void)picture; }
    virtual void redisplayProgress() {}
    // Asks what to do with a name taken at the target. True when a question
    // was shown; its answer then goes to the record (and completion, when
    // given, is told whether the step goes on).
    virtual bool showOverwriteAlert(const std::shared_ptr<MivFileOperationData>& operation, const QString& path,
                                    bool modal, std::function<void(bool)> completion)
    {
        (void)operation, (void)path, (void)modal, (void)completion;
        return false;
    }
    // The window the overwrite question is a sheet on; none means the main
    // window.
    virtual QWidget* overwriteAlertWindow() const { return nullptr; }
    // The operation moved to another view: hand it what this one shows.
    virtual void updateView(const std::shared_ptr<IMivOperationViewContext>& view) { (void)view; }
};
