#include "app/operations/MivConflictPolicy.h"

#include "FileData/MivFileUtils.h"
#include "app/operations/MivFileOperationData.h"

#include <sys/stat.h>

using Outcome = MivConflictPolicy::Outcome;

namespace {

// What the user's option makes of a taken name, where the option is what
// settles it; none for an option that names no rule.
std::optional<Outcome> byOption(qint64 option, bool targetNewerOrSame)
{
    switch (option) {
    case MivFileOperationData::kOptionAsk:
        return Outcome::Ask;
    case MivFileOperationData::kOptionOverwrite:
        return Outcome::Replace;
    case MivFileOperationData::kOptionOverwriteOlder:
        // The later or equal target wins.
        return targetNewerOrSame ? Outcome::Skip : Outcome::Replace;
    case MivFileOperationData::kOptionSkip:
        return Outcome::Skip;
    case MivFileOperationData::kOptionRename:
        return Outcome::Rename;
    default:
        return std::nullopt;
    }
}

} // namespace

Outcome MivConflictPolicy::decide(const Question& question)
{
    if (question.target == Target::Absent)
        return Outcome::Write;
    switch (question.stage) {
    case Stage::Step:
        // The local operation can only replace or refuse. A refused step
        // comes back to the controller as dupFNErr; what needs the name to
        // have been met (overwrite older, rename) happens when it runs the
        // step again.
        switch (question.option) {
        case MivFileOperationData::kOptionOverwrite:
            return Outcome::Replace;
        case MivFileOperationData::kOptionOverwriteOlder:
            return question.retry ? Outcome::Replace : Outcome::Refuse;
        case MivFileOperationData::kOptionRename:
            return question.retry ? Outcome::Rename : Outcome::Refuse;
        default:
            return Outcome::Refuse;
        }
    case Stage::Walk:
        // A folder merges into a folder of its name; a link to a folder (or
        // a file) holding the name is an entry to settle like any other, never
        // gone into, so nothing is written where the link leads.
        if (question.sourceIsFolder && question.merging && question.target == Target::Folder)
            return Outcome::Merge;
        if (question.overwriteFlag)
            return Outcome::Replace;
        // Without merging the name goes to the controller, as a step's does.
        if (!question.merging)
            return Outcome::Refuse;
        return byOption(question.option, question.targetNewerOrSame).value_or(Outcome::Defer);
    case Stage::MergeEntry:
        // The local operation merges a folder meeting a folder itself and
        // asks only about the rest (a link to a folder is not merged into).
        if (question.sourceIsFolder && question.target == Target::Folder)
            return Outcome::Merge;
        if (question.overwriteFlag)
            return Outcome::Replace;
        // The name an answered rename gave is renamed again, not asked
        // about once more, as the walk does under the answer.
        if (question.renamedBefore)
            return Outcome::Rename;
        return byOption(question.option, question.targetNewerOrSame).value_or(Outcome::Refuse);
    }
    return Outcome::Refuse;
}

bool MivConflictPolicy::answerSettles(const std::optional<qint64>& answeredOption)
{
    return answeredOption && *answeredOption > 0 && *answeredOption != MivFileOperationData::kOptionAsk;
}

qint64 MivConflictPolicy::optionOntoSource(qint64 option)
{
    return option == MivFileOperationData::kOptionOverwrite ? MivFileOperationData::kOptionRename : option;
}

QString MivConflictPolicy::renamedName(const QString& name)
{
    return MivFileUtils::resolveNameForOverwriteRename(name);
}

bool MivConflictPolicy::targetNewerOrSame(const QDateTime& target, const QDateTime& source)
{
    return target.isValid() && source.isValid() && target >= source;
}

bool MivConflictPolicy::targetNewerOrSame(const timespec& target, const timespec& source)
{
    return target.tv_sec != source.tv_sec ? target.tv_sec > source.tv_sec : target.tv_nsec >= source.tv_nsec;
}

MivConflictPolicy::Target MivConflictPolicy::targetFor(mode_t mode)
{
    if (S_ISLNK(mode))
        return Target::Link;
    return S_ISDIR(mode) ? Target::Folder : Target::File;
}

const char* MivConflictPolicy::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Write:
        return "write";
    case Outcome::Merge:
        return "merge";
    case Outcome::Replace:
        return "replace";
    case Outcome::Skip:
        return "skip";
    case Outcome::Rename:
        return "rename";
    case Outcome::Ask:
        return "ask";
    case Outcome::Refuse:
        return "refuse";
    case Outcome::Defer:
        return "defer";
    }
    return "";
}
