#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/filetools/MivFileCombiner.h"
#include "app/filetools/MivProcessWindowController.h"
#include "platform/Mutex.h"

#include <QPointer>

#include <QLabel>

// Joins the parts of a split on the shared operation queue
// (MivFileCombiner) behind the process window, which shows the part being
// read once the work outlasts its show delay; Cancel stops it between chunks.
class MivCombiningWindowController : public MivProcessWindowController
{
    Q_OBJECT

public:
    MivCombiningWindowController(MivFileDataPtr data, MivFileDataPtr context, QObject* parent = nullptr);
    ~MivCombiningWindowController() override;

    // What the last run did; read it once the work ended (hasWork() false).
    MivFileCombiner::Result combineResult() const;
    // The failed checks; empty when the result passed them.
    QString errorMessage() const { return combineResult().errorMessage; }
    QLabel* labelField() const { return m_labelField; }

    void process() override;

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;

private:
    const MivFileDataPtr m_data;
    const MivFileDataPtr m_context;
    mutable plat::Mutex m_lock;
    MivFileCombiner::Result m_result MIV_GUARDED_BY(m_lock);
    QPointer<QLabel> m_labelField;
};
