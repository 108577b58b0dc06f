#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/filetools/MivFileSplitter.h"
#include "app/filetools/MivProcessWindowController.h"
#include "platform/Mutex.h"

#include <QPointer>

#include <QLabel>

// Splits a file on the shared operation queue (MivFileSplitter) behind the
// process window, which shows the part being written once the work
// outlasts a tenth of a second; Cancel stops it between chunks.
class MivSplittingWindowController : public MivProcessWindowController
{
    Q_OBJECT

public:
    MivSplittingWindowController(MivFileDataPtr data, MivFileDataPtr context, qint64 splitValue,
                                 QObject* parent = nullptr);
    ~MivSplittingWindowController() override;

    // What the last run did; read it once the work ended (hasWork() false).
    MivFileSplitter::Result splitResult() const;
    QLabel* labelField() const { return m_labelField; }

    void process() override;

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;

private:
    const MivFileDataPtr m_data;
    const MivFileDataPtr m_context;
    const qint64 m_value;
    mutable plat::Mutex m_lock;
    MivFileSplitter::Result m_result MIV_GUARDED_BY(m_lock);
    QPointer<QLabel> m_labelField;
};
