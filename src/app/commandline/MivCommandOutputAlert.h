#pragma once

#include <QString>

class MivAlert;
class QWidget;

// What a shell command printed, shown to the user: the alert "Command
// output" with the text in a read-only field 144 pixels high and one OK
// button. The command line shows a typed command's output through it, and
// the window installs it as the presenter of commands whose output the user
// is to see. Main thread.
class MivCommandOutputAlert
{
public:
    MivCommandOutputAlert() = delete;

    static constexpr int kOutputHeight = 144;

    // The alert, not shown yet (object name "commandOutput", its field
    // "commandOutputText").
    static MivAlert* make(const QString& output);
    // Shows it modal to the window (application-modal without one) without
    // waiting for it; it deletes itself once closed.
    static MivAlert* show(QWidget* window, const QString& output);
};
