#pragma once

#include "app/archives/IMivArchivePasswordDelegate.h"

#include <functional>

// The program's archive password hook: asks the user with a dialog.
//
// A root asks on a worker, which waits for the answer. The dialog runs on
// the GUI thread without a loop of its own and ends in a continuation that
// hands the answer over, so the GUI thread never waits for anyone. The
// hand-off always completes: a dialog that goes without an answer (the
// program quits, the question is never shown) answers no password. Asked on
// the GUI thread itself, nobody could wait for the dialog: no password.
class MivArchivePasswordPrompt final : public IMivArchivePasswordDelegate
{
public:
    using Answer = std::function<void(const QString& password)>;

    QString password(const Question& question) override;

    // Shows the dialog over the active window and returns at once; answer
    // gets the password given with OK, null otherwise. GUI thread.
    static void ask(const Question& question, Answer answer);
};
