#pragma once

#include <QString>
#include <QWidget>

class MivShortcutRecorder;

// The editor of a shortcut text cell: a standard recorder that fills it and
// records at once. A recorded combination becomes the editor's text; the
// editor then reports that it is finished, as it does when recording ends
// without a value (Escape, a click outside the window). GUI thread only.
class MivShortcutEditor : public QWidget
{
    Q_OBJECT

public:
    explicit MivShortcutEditor(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    MivShortcutRecorder* recorder() const { return m_recorder; }

Q_SIGNALS:
    // Once: changed when a combination was recorded (or the value cleared).
    void finished(bool changed);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void finish(bool changed);

    MivShortcutRecorder* m_recorder = nullptr;
    QString m_text;
    bool m_finished = false;
};
