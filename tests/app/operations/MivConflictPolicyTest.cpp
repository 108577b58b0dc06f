#include "app/operations/MivConflictPolicy.h"
#include "app/operations/MivFileOperationData.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <sys/stat.h>

#include <optional>
#include <vector>

namespace {

using Policy = MivConflictPolicy;
using Outcome = Policy::Outcome;
using Stage = Policy::Stage;
using Target = Policy::Target;
using Data = MivFileOperationData;

constexpr qint64 kNotSet = Data::kOptionNotSet;
constexpr qint64 kAsk = Data::kOptionAsk;
constexpr qint64 kOverwrite = Data::kOptionOverwrite;
constexpr qint64 kOlder = Data::kOptionOverwriteOlder;
constexpr qint64 kSkip = Data::kOptionSkip;
constexpr qint64 kRename = Data::kOptionRename;
const qint64 kOptions[] = {kNotSet, kAsk, kOverwrite, kOlder, kSkip, kRename};

const std::vector<Target> kTaken{Target::File, Target::Folder, Target::Link};

// How one option settles a taken name when the target is older than the
// source, and when it is as new or newer.
struct Row
{
    qint64 option;
    Outcome older;
    Outcome newer;
};

// One asker in one state, for every option and the targets it can meet.
struct Table
{
    const char* what;
    Policy::Question base;
    std::vector<Target> targets;
    std::vector<Row> rows;
};

// The same outcome whatever the option and the times.
std::vector<Row> always(Outcome outcome)
{
    std::vector<Row> rows;
    for (const qint64 option : kOptions)
        rows.push_back({option, outcome, outcome});
    return rows;
}

Policy::Question question(Stage stage, bool sourceIsFolder, bool merging, bool overwriteFlag = false, bool retry = false,
                          bool renamedBefore = false)
{
    Policy::Question q;
    q.stage = stage;
    q.sourceIsFolder = sourceIsFolder;
    q.merging = merging;
    q.overwriteFlag = overwriteFlag;
    q.retry = retry;
    q.renamedBefore = renamedBefore;
    return q;
}

const char* name(Target target)
{
    switch (target) {
    case Target::Absent:
        return "absent";
    case Target::File:
        return "file";
    case Target::Folder:
        return "folder";
    case Target::Link:
        return "link";
    }
    return "";
}

// Every option against every target state, for each asker: the step's flags
// (first run and the run again after the controller met the name), the
// processor's walk, and an entry of a local merge.
TEST(MivConflictPolicy, EveryOptionAgainstEveryTarget)
{
    const std::vector<Row> mergeByOption{
        {kNotSet, Outcome::Refuse, Outcome::Refuse},  {kAsk, Outcome::Ask, Outcome::Ask},
        {kOverwrite, Outcome::Replace, Outcome::Replace}, {kOlder, Outcome::Replace, Outcome::Skip},
        {kSkip, Outcome::Skip, Outcome::Skip},        {kRename, Outcome::Rename, Outcome::Rename},
    };
    const std::vector<Row> walkByOption{
        {kNotSet, Outcome::Defer, Outcome::Defer},
        {kAsk, Outcome::Ask, Outcome::Ask},
        {kOverwrite, Outcome::Replace, Outcome::Replace},
        {kOlder, Outcome::Replace, Outcome::Skip},
        {kSkip, Outcome::Skip, Outcome::Skip},
        {kRename, Outcome::Rename, Outcome::Rename},
    };
    const Table tables[] = {
        // The local operation can only replace or refuse; what needs the
        // name to have been met waits for the step to run again.
        {"step, first run",
         question(Stage::Step, false, false),
         kTaken,
         {{kNotSet, Outcome::Refuse, Outcome::Refuse},
          {kAsk, Outcome::Refuse, Outcome::Refuse},
          {kOverwrite, Outcome::Replace, Outcome::Replace},
          {kOlder, Outcome::Refuse, Outcome::Refuse},
          {kSkip, Outcome::Refuse, Outcome::Refuse},
          {kRename, Outcome::Refuse, Outcome::Refuse}}},
        {"step, run again",
         question(Stage::Step, false, false, false, true),
         kTaken,
         {{kNotSet, Outcome::Refuse, Outcome::Refuse},
          {kAsk, Outcome::Refuse, Outcome::Refuse},
          {kOverwrite, Outcome::Replace, Outcome::Replace},
          {kOlder, Outcome::Replace, Outcome::Replace},
          {kSkip, Outcome::Refuse, Outcome::Refuse},
          {kRename, Outcome::Rename, Outcome::Rename}}},
        // A file met by a walk that merges folders: the option settles it;
        // an option that names no rule leaves the name to the copy below.
        {"walk, merging, file", question(Stage::Walk, false, true), kTaken, walkByOption},
        // A folder goes into a folder of its name; a link to a folder, or a
        // file, holding the name is settled by the option, never gone into.
        {"walk, merging, folder onto folder",
         question(Stage::Walk, true, true),
         {Target::Folder},
         always(Outcome::Merge)},
        {"walk, merging, folder onto no folder",
         question(Stage::Walk, true, true),
         {Target::File, Target::Link},
         walkByOption},
        {"walk, merging, folder onto folder, overwrite flag",
         question(Stage::Walk, true, true, true),
         {Target::Folder},
         always(Outcome::Merge)},
        {"walk, merging, folder onto no folder, overwrite flag",
         question(Stage::Walk, true, true, true),
         {Target::File, Target::Link},
         always(Outcome::Replace)},
        {"walk, merging, file, overwrite flag", question(Stage::Walk, false, true, true), kTaken,
         always(Outcome::Replace)},
        // Without merging every taken name goes to the controller.
        {"walk, file", question(Stage::Walk, false, false), kTaken, always(Outcome::Refuse)},
        {"walk, folder", question(Stage::Walk, true, false), kTaken, always(Outcome::Refuse)},
        {"walk, overwrite flag", question(Stage::Walk, true, false, true), kTaken, always(Outcome::Replace)},
        // A merge entry that names no rule is refused, as a step would be.
        {"merge entry, file", question(Stage::MergeEntry, false, true), kTaken, mergeByOption},
        {"merge entry, folder onto no folder",
         question(Stage::MergeEntry, true, true),
         {Target::File, Target::Link},
         mergeByOption},
        {"merge entry, folder onto folder",
         question(Stage::MergeEntry, true, true),
         {Target::Folder},
         always(Outcome::Merge)},
        {"merge entry, overwrite flag", question(Stage::MergeEntry, false, true, true), kTaken,
         always(Outcome::Replace)},
        // The name a rename gave is renamed again, never asked about.
        {"merge entry, renamed before", question(Stage::MergeEntry, false, true, false, false, true), kTaken,
         always(Outcome::Rename)},
    };
    for (const Table& table : tables) {
        ASSERT_EQ(table.rows.size(), std::size(kOptions)) << table.what;
        for (const Row& row : table.rows) {
            for (const Target target : table.targets) {
                for (const bool newer : {false, true}) {
                    SCOPED_TRACE(testing::Message() << table.what << ", option " << row.option << ", " << name(target)
                                                    << (newer ? ", target newer" : ", target older"));
                    Policy::Question q = table.base;
                    q.option = row.option;
                    q.target = target;
                    q.targetNewerOrSame = newer;
                    EXPECT_STREQ(Policy::outcomeName(Policy::decide(q)), Policy::outcomeName(newer ? row.newer : row.older));
                }
            }
            // A free name is written, whoever asks.
            Policy::Question q = table.base;
            q.option = row.option;
            q.target = Target::Absent;
            EXPECT_EQ(Policy::decide(q), Outcome::Write) << table.what << ", option " << row.option;
        }
    }
}

// Only an answer naming a settling option settles; no answer or "ask"
// again would ask for ever. A step onto its own source never overwrites.
TEST(MivConflictPolicy, AnswersAndStepsOntoTheirSource)
{
    const std::pair<std::optional<qint64>, bool> answers[] = {
        {std::nullopt, false}, {kNotSet, false}, {0, false},      {kAsk, false},
        {kOverwrite, true},    {kOlder, true},   {kSkip, true},   {kRename, true},
    };
    for (const auto& [answer, settles] : answers)
        EXPECT_EQ(Policy::answerSettles(answer), settles) << (answer ? *answer : -999);

    for (const qint64 option : kOptions)
        EXPECT_EQ(Policy::optionOntoSource(option), option == kOverwrite ? kRename : option) << option;
}

// The later or equal target wins, to the nanosecond where the sides keep
// it; an unknown date never counts as newer.
TEST(MivConflictPolicy, NewerOrSameTarget)
{
    struct TimeCase
    {
        timespec target;
        timespec source;
        bool newerOrSame;
    };
    const TimeCase times[] = {
        {{100, 5}, {100, 5}, true},   {{100, 6}, {100, 5}, true},  {{100, 4}, {100, 5}, false},
        {{101, 0}, {100, 999}, true}, {{99, 999}, {100, 0}, false}, {{-5, 0}, {-6, 500}, true},
    };
    for (const TimeCase& c : times)
        EXPECT_EQ(Policy::targetNewerOrSame(c.target, c.source), c.newerOrSame)
            << c.target.tv_sec << "." << c.target.tv_nsec << " against " << c.source.tv_sec << "." << c.source.tv_nsec;

    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1500000000123, Qt::UTC);
    EXPECT_TRUE(Policy::targetNewerOrSame(at, at));
    EXPECT_TRUE(Policy::targetNewerOrSame(at.addMSecs(1), at));
    EXPECT_FALSE(Policy::targetNewerOrSame(at.addMSecs(-1), at));
    EXPECT_FALSE(Policy::targetNewerOrSame(QDateTime(), at));
    EXPECT_FALSE(Policy::targetNewerOrSame(at, QDateTime()));
}

// What lstat reports becomes the target state; a renamed copy's name.
TEST(MivConflictPolicy, TargetStatesAndRenamedNames)
{
    EXPECT_EQ(Policy::targetFor(S_IFREG | 0644), Target::File);
    EXPECT_EQ(Policy::targetFor(S_IFDIR | 0755), Target::Folder);
    EXPECT_EQ(Policy::targetFor(S_IFLNK | 0777), Target::Link);
    EXPECT_EQ(Policy::targetFor(S_IFIFO | 0600), Target::File);
    EXPECT_EQ(Policy::renamedName(QStringLiteral("report.txt")), QStringLiteral("report-cpy.txt"));
    // A renamed name that is taken too is renamed again.
    EXPECT_EQ(Policy::renamedName(QStringLiteral("report-cpy.txt")), QStringLiteral("report-cpy-cpy.txt"));
}

} // namespace
