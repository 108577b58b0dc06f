#pragma once

#include <QList>
#include <QString>

#include <functional>

// The differences between two texts as a list of runs, each kept (equal),
// only in the first text (delete) or only in the second (insert); the
// deletes and equals spell the first text, the inserts and equals the
// second.
//
// Myers' O(ND) difference algorithm in linear space (the middle snake,
// found from both ends, splits the problem in two). In line mode the
// lines are the tokens: lines that occur in one text only cannot match and
// are set aside before the search, and each changed run of lines is then
// compared again character by character. A deadline (1 s by default) bounds
// the search: a part not settled by then is given as deleted and inserted
// whole, so the result stays correct, only coarser. Runs of one kind never
// stand next to each other, and a changed run gives its delete before its
// insert.
//
// A plain value: any thread, one diff at a time per object.
class MivTextDiff
{
public:
    enum class Operation { Delete, Insert, Equal };
    struct Diff
    {
        Operation operation;
        QString text;
        bool operator==(const Diff& other) const = default;
    };
    using Diffs = QList<Diff>;
    // Seconds on a steady clock.
    using Clock = std::function<double()>;

    MivTextDiff();

    // Seconds before the search gives up; 0 or less: no deadline.
    double timeout() const { return m_timeout; }
    void setTimeout(double seconds) { m_timeout = seconds; }
    // The clock the deadline is read from (tests give a fake one).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Asked with the clock; true ends the search as the deadline does.
    void setCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    Diffs diff(const QString& text1, const QString& text2, bool lineMode = true) const;

    // Removes equal runs no longer than the changes on both sides of them,
    // which split a change into noise a reader does not follow, and merges
    // the runs again.
    static void cleanupSemantic(Diffs& diffs);
    // Joins neighbouring runs of one kind, puts each changed run's delete
    // before its insert, moves text both sides of a change share into the
    // equal runs around it, and drops empty runs.
    static void cleanupMerge(Diffs& diffs);

    // The first and the second text the runs spell.
    static QString text1(const Diffs& diffs);
    static QString text2(const Diffs& diffs);

    // Runs above this many characters on either side are not compared by
    // characters (the search's tables would outgrow memory).
    static constexpr qsizetype kCharacterRunLimit = 4 * 1024 * 1024;

private:
    struct Search;

    double m_timeout = 1.0;
    Clock m_clock;
    std::function<bool()> m_cancelled;
};
