#pragma once

#include "app/plugins/svn/ISvnNotification.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Turns the lines that svn prints while it adds, commits, updates, checks
// out, reverts, removes, locks and unlocks into progress records with an
// action type of Subversion's notification numbering. A line it does not
// know becomes a record of type kOtherAction, so nothing the program said is
// lost. Lines come from a repository's names: they are only ever shown.
namespace MivSvnOutputLines {

// Subversion's notification actions that the lines stand for.
enum Action : int {
    kAdd = 0,
    kDelete = 2,
    kRestore = 3,
    kRevert = 4,
    kFailedRevert = 5,
    kSkip = 7,
    kUpdateDelete = 8,
    kUpdateAdd = 9,
    kUpdateUpdate = 10,
    kUpdateCompleted = 11,
    kUpdateExternal = 12,
    kCommitModified = 15,
    kCommitAdded = 16,
    kCommitDeleted = 17,
    kCommitReplaced = 18,
    kCommitPostfixTxdelta = 19,
    kLocked = 21,
    kUnlocked = 22,
    kTreeConflict = 39,
    kUpdateStarted = 41,
    kUpdateReplace = 31,
    kOtherAction = -1,
};

enum class Command { Add, Commit, Update, Checkout, Revert, Remove, Lock, Unlock, Other };

// One line without its line end; null for a blank line.
ISvnNotificationPtr parseLine(Command command, const QString& line);
// Every line of the output, in order (bytes as UTF-8, invalid ones replaced).
QList<ISvnNotificationPtr> parseOutput(Command command, const QByteArray& output);

} // namespace MivSvnOutputLines
