/*
 * Wraps a recorder as an in-place editor: showing it arms the recorder, and whichever comes first,
 * a set value or the end of recording, closes the edit through finish.
 */
#include "app/preferences/MivShortcutEditor.h"

#include "app/preferences/MivShortcutRecorder.h"

#include <QHBoxLayout>

MivShortcutEditor::MivShortcutEditor(QWidget* parent)
    : QWidget(parent)
    , m_recorder(new MivShortcutRecorder(this))
{
    setObjectName(QStringLiteral("MivShortcutEditor"));
    // No text cursor: the editor is typed into by recording only.
    setCursor(Qt::ArrowCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_recorder);
    m_recorder->setChangeHandler([this](const std::optional<MivToolShortcut>& value) {
        m_text = value ? MivShortcutRecorder::displayText(*value) : QString();
        finish(true);
    });
    connect(m_recorder, &MivShortcutRecorder::recordingChanged, this, [this](bool recording) {
        if (!recording)
            finish(false);
    });
}

void MivShortcutEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_finished)
        m_recorder->startRecording();
}

void MivShortcutEditor::finish(bool changed)
{
    // A recorded stroke gets here twice: setShortcutValue runs the handler, which passes true,
    // then stopRecording leads to false. Only the first report counts.
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(changed);
}
