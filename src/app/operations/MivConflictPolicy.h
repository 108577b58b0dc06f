#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include <sys/types.h>
#include <time.h>

// The one rule for a name that is taken at the target of a copy or move:
// from the record's option and what holds the name it answers what happens
// to the target. Everything that meets a taken name asks here: the flags of
// a step's local file operation (MivFileOperationData::
// resolveFlagsForOverwriteOption), the step that would overwrite its own
// source (MivAsyncAction), an item of the processor's walk (processOverride)
// and an entry of a local merge (the processor's conflict handler). The
// local file operation only carries the answer out: its overwrite and merge
// flags and its conflict handler replace, skip or rename, with no rule of
// their own. The renamed name's suffix is MivFileUtils' to write.
class MivConflictPolicy
{
public:
    enum class Outcome {
        Write,   // the name is free: the copy takes it
        Merge,   // a folder goes into the folder of its name, entry by entry
        Replace, // the target goes, once the copy is complete
        Skip,    // the target stays, and so does the source of a move
        Rename,  // the copy takes renamedName(name), settled again if that is taken too
        Ask,     // the overwrite question decides (see answerSettles)
        Refuse,  // the entry fails with dupFNErr; for a step, the operation's
                 // controller settles the name and may run the step again
        Defer,   // the walk goes on as if the name were free and leaves it to the
                 // copy below: a local step refuses it, a stream copy writes over it
    };

    // What holds the target's name, as lstat sees it: a link is not followed.
    enum class Target { Absent, File, Folder, Link };

    enum class Stage {
        // The flags of one step's local file operation, set before the name
        // is looked at; the operation itself can only replace or refuse.
        Step,
        // An item of the processor's walk.
        Walk,
        // An entry of a local merge, asked on the local operation's worker.
        MergeEntry,
    };

    struct Question
    {
        Stage stage = Stage::Step;
        qint64 option = -1; // the record's option; -1 is "not set"
        // A step asks before its name is looked at, so as for a taken name.
        Target target = Target::File;
        bool sourceIsFolder = false;
        // See targetNewerOrSame().
        bool targetNewerOrSame = false;
        // Folders merge into the folders of their names.
        bool merging = false;
        // The step's overwrite flag: replaces whatever the option says.
        bool overwriteFlag = false;
        // Step: the step runs again after the controller met the taken name.
        bool retry = false;
        // MergeEntry: the taken name is the one the last rename gave.
        bool renamedBefore = false;
    };

    static Outcome decide(const Question& question);

    // An answer to the overwrite question settles the name only when it
    // names an option other than ask: anything else would ask again for
    // ever, so the step is cancelled (userCanceledErr) instead.
    static bool answerSettles(const std::optional<qint64>& answeredOption);

    // The option for a step whose target is its own source: overwriting
    // would destroy the source, so overwrite becomes rename.
    static qint64 optionOntoSource(qint64 option);

    // The name a Rename gives the copy.
    static QString renamedName(const QString& name);

    // Whether the target's modification time is the source's or later, to
    // the precision the sides keep; an unknown time never is.
    static bool targetNewerOrSame(const QDateTime& target, const QDateTime& source);
    static bool targetNewerOrSame(const timespec& target, const timespec& source);

    // The target state of an lstat mode.
    static Target targetFor(mode_t mode);

    static const char* outcomeName(Outcome outcome);
};
