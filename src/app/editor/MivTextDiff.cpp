/*
 * Computes the difference between two texts as a list of equal, deleted and inserted runs. The
 * texts are cut into tokens, either characters or whole lines; Search finds the matched token runs
 * by trimming common ends and bisecting what is left, and appendRuns turns them back into text. In
 * line mode, replaced blocks of lines are compared again by characters with the same Search, so
 * one deadline and one cancellation cover both passes. cleanupMerge brings the result into its
 * regular form. cleanupSemantic is a separate step that diff does not run.
 */
#include "app/editor/MivTextDiff.h"

#include "app/editor/MivLineNumbering.h"

#include <QStringView>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace {

using Token = quint32;

// A text cut into tokens; starts holds each token's offset in the text and
// the text's length at the end.
struct Tokens
{
    std::vector<Token> tokens;
    std::vector<qsizetype> starts;
};

// A surrogate pair becomes one token, so a match cannot split it; an unpaired half is a token by
// itself. For a letter followed by a pair, starts is 0, 1, 3.
Tokens characters(QStringView text)
{
    Tokens out;
    out.tokens.reserve(size_t(text.size()));
    out.starts.reserve(size_t(text.size()) + 1);
    for (qsizetype at = 0; at < text.size();) {
        out.starts.push_back(at);
        const QChar c = text[at];
        if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            out.tokens.push_back(QChar::surrogateToUcs4(c, text[at + 1]));
            at += 2;
        } else {
            out.tokens.push_back(c.unicode());
            ++at;
        }
    }
    out.starts.push_back(text.size());
    return out;
}

// Where each line of the text starts, with its line feed, and the text's
// length at the end.
std::vector<qsizetype> lineStarts(QStringView text)
{
    // "a\nb" gives 0, 2, 3, which is two lines. "a\n" gives 0, 2: a closing line feed starts no
    // further empty line.
    std::vector<qsizetype> starts;
    for (qsizetype at = 0; at < text.size();) {
        starts.push_back(at);
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), at);
        at = feed < 0 ? text.size() : feed + 1;
    }
    starts.push_back(text.size());
    return starts;
}

// Each line with its line feed is one token; equal lines of both texts get
// one number.
Tokens lines(QStringView text, std::vector<qsizetype> starts, MivLineNumbering& numbers)
{
    Tokens out;
    out.starts = std::move(starts);
    // starts holds at least the closing text length, so the subtraction cannot wrap.
    out.tokens.reserve(out.starts.size() - 1);
    for (size_t i = 0; i + 1 < out.starts.size(); ++i)
        out.tokens.push_back(numbers.number(text.mid(out.starts[i], out.starts[i + 1] - out.starts[i])));
    return out;
}

// Counted in tokens, not in text offsets; appendRuns converts through Tokens::starts.
struct Match
{
    qsizetype a;
    qsizetype b;
    qsizetype length;
};

} // namespace

// One search over two token sequences, collecting the matched runs in order.
struct MivTextDiff::Search
{
    // Borrowed from the token lists of the current compare or compareAll call, which must outlive
    // the run.
    const Token* a = nullptr;
    const Token* b = nullptr;
    std::vector<Match> matches;
    const MivTextDiff* owner = nullptr;
    double deadline = 0;
    bool expired = false;
    // Bounds the tables of one bisection (8 MB each); a longer search is left
    // coarse, as at the deadline.
    static constexpr qsizetype kMaxD = 1 << 20;

    // Once true it stays true, so every later bisection gives up in its first round. A timeout of
    // zero or less means no deadline, but cancelling still works.
    bool over()
    {
        if (expired)
            return true;
        if (owner->m_cancelled && owner->m_cancelled())
            expired = true;
        else if (owner->m_timeout > 0 && owner->m_clock() >= deadline)
            expired = true;
        return expired;
    }

    // Matches must arrive in rising order. One that continues the last in both lists extends it:
    // (0, 0, 2) and then (2, 2, 1) become (0, 0, 3), while (2, 3, 1) would start a new run.
    void addMatch(qsizetype ai, qsizetype bi, qsizetype length)
    {
        if (length <= 0)
            return;
        if (!matches.empty()) {
            Match& last = matches.back();
            if (last.a + last.length == ai && last.b + last.length == bi) {
                last.length += length;
                return;
            }
        }
        matches.push_back({ai, bi, length});
    }

    // Records prefix, left part, right part and suffix in that order, which keeps the matches
    // sorted. If bisect finds no split, the middle stays unmatched and ends up as a delete and an
    // insert.
    void run(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1)
    {
        qsizetype prefix = 0;
        while (a0 + prefix < a1 && b0 + prefix < b1 && a[a0 + prefix] == b[b0 + prefix])
            ++prefix;
        addMatch(a0, b0, prefix);
        a0 += prefix;
        b0 += prefix;
        // Counted after the prefix is cut off, so no token is used twice: "aa" against "a" has a
        // prefix of 1 and a suffix of 0.
        qsizetype suffix = 0;
        while (a1 - suffix > a0 && b1 - suffix > b0 && a[a1 - suffix - 1] == b[b1 - suffix - 1])
            ++suffix;
        a1 -= suffix;
        b1 -= suffix;
        if (a0 < a1 && b0 < b1) {
            if (const auto split = bisect(a0, a1, b0, b1)) {
                run(a0, a0 + split->first, b0, b0 + split->second);
                run(a0 + split->first, a1, b0 + split->second, b1);
            }
        }
        addMatch(a1, b1, suffix);
    }

    // The middle snake of the shortest edit script between the ranges: a
    // point on it splits the problem in two. None when the ranges share
    // nothing, or the search ran out of time or room.
    std::optional<std::pair<qsizetype, qsizetype>> bisect(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1)
    {
        // Both ranges are non-empty here. For "b" against "abc", n is 1, m is 3 and maxD is 2. In
        // round 1 the forward and the reverse path both take the b, and (1, 2) is returned; run
        // goes on with "b" against "ab", then with nothing against "c".
        const qsizetype n = a1 - a0;
        const qsizetype m = b1 - b0;
        const qsizetype maxD = std::min((n + m + 1) / 2, kMaxD);
        const qsizetype offset = maxD;
        // Room for the diagonals -d-1 .. d+1 of every round.
        const qsizetype length = 2 * maxD + 2;
        // Indexed by offset plus diagonal, where a diagonal is x - y. v1 holds the furthest x
        // reached from the start, v2 the furthest reached counting back from the ends; -1 means
        // not reached.
        std::vector<qsizetype> v1(size_t(length), -1);
        std::vector<qsizetype> v2(size_t(length), -1);
        // A seed for round 0, which reads diagonal 1 and so starts at x = 0, y = 0.
        v1[size_t(offset + 1)] = 0;
        v2[size_t(offset + 1)] = 0;
        const qsizetype delta = n - m;
        // With an odd delta the forward path meets the reverse one.
        const bool front = (delta % 2) != 0;
        // Diagonals cut from either end of the rounds, two at a time, once a path has left the
        // grid there.
        qsizetype k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        const Token* const as = a + a0;
        const Token* const bs = b + b0;
        for (qsizetype d = 0; d < maxD; ++d) {
            // Asked once a round rather than for each diagonal, so a round already begun is
            // finished.
            if (over())
                return std::nullopt;
            for (qsizetype k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const qsizetype k1offset = offset + k1;
                qsizetype x1;
                // Extends whichever neighbour got further: from diagonal k1 + 1 x stays and a
                // token of b is inserted, from k1 - 1 x grows and a token of a is deleted. At the
                // outermost diagonals only one neighbour exists.
                if (k1 == -d || (k1 != d && v1[size_t(k1offset - 1)] < v1[size_t(k1offset + 1)]))
                    x1 = v1[size_t(k1offset + 1)];
                else
                    x1 = v1[size_t(k1offset - 1)] + 1;
                qsizetype y1 = x1 - k1;
                // Equal tokens cost no edit, so the path follows them as far as they go.
                while (x1 < n && y1 < m && as[x1] == bs[y1]) {
                    ++x1;
                    ++y1;
                }
                v1[size_t(k1offset)] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    // Reverse diagonal k2 lies on forward diagonal delta - k2. With n = 3 and m =
                    // 2, forward diagonal 0 is compared with reverse diagonal 1.
                    const qsizetype k2offset = offset + delta - k1;
                    if (k2offset >= 0 && k2offset < length && v2[size_t(k2offset)] != -1) {
                        // v2 counts from the end, so it is turned round before the comparison; the
                        // paths have met once the forward x reaches it.
                        if (x1 >= n - v2[size_t(k2offset)])
                            return std::make_pair(x1, y1);
                    }
                }
            }
            for (qsizetype k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const qsizetype k2offset = offset + k2;
                qsizetype x2;
                if (k2 == -d || (k2 != d && v2[size_t(k2offset - 1)] < v2[size_t(k2offset + 1)]))
                    x2 = v2[size_t(k2offset + 1)];
                else
                    x2 = v2[size_t(k2offset - 1)] + 1;
                qsizetype y2 = x2 - k2;
                while (x2 < n && y2 < m && as[n - x2 - 1] == bs[m - y2 - 1]) {
                    ++x2;
                    ++y2;
                }
                v2[size_t(k2offset)] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const qsizetype k1offset = offset + delta - k2;
                    if (k1offset >= 0 && k1offset < length && v1[size_t(k1offset)] != -1) {
                        const qsizetype x1 = v1[size_t(k1offset)];
                        // k1offset - offset is the forward diagonal, so this is x1 minus that
                        // diagonal.
                        const qsizetype y1 = offset + x1 - k1offset;
                        if (x1 >= n - x2)
                            return std::make_pair(x1, y1);
                    }
                }
            }
        }
        return std::nullopt;
    }

    // The matched runs between the two token lists, straight.
    std::vector<Match> compareAll(const std::vector<Token>& first, const std::vector<Token>& second)
    {
        a = first.data();
        b = second.data();
        // Only the matches start afresh; deadline and expired carry over from one comparison to
        // the next.
        matches.clear();
        run(0, qsizetype(first.size()), 0, qsizetype(second.size()));
        return std::move(matches);
    }

    // The matched runs between two lists of lines. Lines that occur in one
    // list only cannot match: the search runs without them, and the runs
    // are mapped back.
    // The tokens are the numbers below `distinct`.
    std::vector<Match> compare(const std::vector<Token>& first, const std::vector<Token>& second, Token distinct)
    {
        // Bit 1 marks a token of the first list and bit 2 one of the second, so 3 means that it
        // occurs in both.
        std::vector<quint8> seen(size_t(distinct), 0);
        for (Token token : first)
            seen[token] |= 1;
        for (Token token : second)
            seen[token] |= 2;
        std::vector<Token> ra, rb;
        std::vector<qsizetype> mapA, mapB;
        for (size_t i = 0; i < first.size(); ++i) {
            if (seen[first[i]] == 3) {
                ra.push_back(first[i]);
                mapA.push_back(qsizetype(i));
            }
        }
        for (size_t i = 0; i < second.size(); ++i) {
            if (seen[second[i]] == 3) {
                rb.push_back(second[i]);
                mapB.push_back(qsizetype(i));
            }
        }
        a = ra.data();
        b = rb.data();
        matches.clear();
        run(0, qsizetype(ra.size()), 0, qsizetype(rb.size()));
        std::vector<Match> reduced = std::move(matches);
        // A moved-from vector has no specified content, and addMatch looks at the last entry.
        matches.clear();
        for (const Match& match : reduced) {
            // Mapped one line at a time, because neighbours in the reduced lists may have had
            // lines between them. With 0 1 2 against 0 3 2, the reduced run of two becomes the
            // separate matches (0, 0) and (2, 2).
            for (qsizetype i = 0; i < match.length; ++i)
                addMatch(mapA[size_t(match.a + i)], mapB[size_t(match.b + i)], 1);
        }
        return std::move(matches);
    }
};

// A steady clock in seconds, so a change of the system time does not move the deadline.
MivTextDiff::MivTextDiff()
    : m_clock([] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); })
{
}

namespace {

// The runs from the matches: between two matches, what the first list has
// is deleted and what the second has is inserted.
void appendRuns(MivTextDiff::Diffs& diffs, QStringView text1, const Tokens& t1, QStringView text2, const Tokens& t2,
                const std::vector<Match>& matches)
{
    using Op = MivTextDiff::Operation;
    // The first token of each list that has not been written out yet.
    qsizetype a = 0, b = 0;
    const auto slice = [](QStringView text, const Tokens& tokens, qsizetype from, qsizetype to) {
        return text.mid(tokens.starts[size_t(from)], tokens.starts[size_t(to)] - tokens.starts[size_t(from)])
            .toString();
    };
    // The delete goes before the insert; the second pass in diff recognises a replaced block by
    // that order.
    const auto changes = [&](qsizetype toA, qsizetype toB) {
        if (toA > a)
            diffs.append({Op::Delete, slice(text1, t1, a, toA)});
        if (toB > b)
            diffs.append({Op::Insert, slice(text2, t2, b, toB)});
    };
    for (const Match& match : matches) {
        changes(match.a, match.b);
        diffs.append({Op::Equal, slice(text1, t1, match.a, match.a + match.length)});
        a = match.a + match.length;
        b = match.b + match.length;
    }
    // What follows the last match, or both lists whole when nothing matched.
    changes(qsizetype(t1.tokens.size()), qsizetype(t2.tokens.size()));
}

} // namespace

MivTextDiff::Diffs MivTextDiff::diff(const QString& text1, const QString& text2, bool lineMode) const
{
    Diffs diffs;
    // Two empty texts give an empty list rather than an empty equal run.
    if (text1 == text2) {
        if (!text1.isEmpty())
            diffs.append({Operation::Equal, text1});
        return diffs;
    }
    Search search;
    search.owner = this;
    search.deadline = m_timeout > 0 ? m_clock() + m_timeout : 0;

    const auto byCharacters = [&search](Diffs& out, QStringView one, QStringView two) {
        const Tokens t1 = characters(one);
        const Tokens t2 = characters(two);
        // Characters are seldom unique to one side: no lines set aside here.
        appendRuns(out, one, t1, two, t2, search.compareAll(t1.tokens, t2.tokens));
    };
    if (!lineMode) {
        byCharacters(diffs, text1, text2);
        cleanupMerge(diffs);
        return diffs;
    }

    Diffs byLines;
    {
        // The table is sized once for the lines of both texts.
        std::vector<qsizetype> starts1 = lineStarts(text1);
        std::vector<qsizetype> starts2 = lineStarts(text2);
        // Each list of starts has a closing entry that is no line, hence the 2.
        MivLineNumbering numbers(qsizetype(starts1.size() + starts2.size()) - 2);
        const Tokens t1 = lines(text1, std::move(starts1), numbers);
        const Tokens t2 = lines(text2, std::move(starts2), numbers);
        // count() is read after both texts have been numbered, so it lies above every token.
        appendRuns(byLines, text1, t1, text2, t2, search.compare(t1.tokens, t2.tokens, numbers.count()));
    }
    // Each changed run of lines again by characters, while there is time.
    for (qsizetype i = 0; i < byLines.size(); ++i) {
        const Diff& run = byLines[i];
        // A deleted block directly followed by an inserted one is a replacement. It stays as whole
        // lines when either side is over the limit or the search has expired.
        if (run.operation == Operation::Delete && i + 1 < byLines.size()
            && byLines[i + 1].operation == Operation::Insert && !search.expired && run.text.size() <= kCharacterRunLimit
            && byLines[i + 1].text.size() <= kCharacterRunLimit) {
            byCharacters(diffs, run.text, byLines[i + 1].text);
            // The insert was used together with the delete.
            ++i;
            continue;
        }
        diffs.append(run);
    }
    cleanupMerge(diffs);
    return diffs;
}

// Equal and deleted runs together make up the first text, as equal and inserted ones make up the
// second in text2.
QString MivTextDiff::text1(const Diffs& diffs)
{
    QString text;
    for (const Diff& diff : diffs) {
        if (diff.operation != Operation::Insert)
            text += diff.text;
    }
    return text;
}

QString MivTextDiff::text2(const Diffs& diffs)
{
    QString text;
    for (const Diff& diff : diffs) {
        if (diff.operation != Operation::Delete)
            text += diff.text;
    }
    return text;
}

// Gathers all deletes and inserts up to the next equal run and writes them as at most one delete
// and then one insert. Empty runs vanish and adjoining equal runs are joined.
void MivTextDiff::cleanupMerge(Diffs& diffs)
{
    Diffs merged;
    QString deleted;
    QString inserted;
    const auto appendEqual = [&merged](const QString& text) {
        if (text.isEmpty())
            return;
        if (!merged.isEmpty() && merged.last().operation == Operation::Equal)
            merged.last().text += text;
        else
            merged.append({Operation::Equal, text});
    };
    const auto flush = [&](QString& equalAfter) {
        if (!deleted.isEmpty() && !inserted.isEmpty()) {
            // What both sides of the change share belongs to the equal runs.
            qsizetype prefix = 0;
            // Delete "abc" with insert "abd" becomes equal "ab", delete "c", insert "d".
            const qsizetype most = std::min(deleted.size(), inserted.size());
            while (prefix < most && deleted[prefix] == inserted[prefix])
                ++prefix;
            // Steps back when two pairs share only their first half, so that the pair stays whole
            // inside the change.
            if (prefix > 0 && prefix < most && deleted[prefix - 1].isHighSurrogate())
                --prefix;
            if (prefix > 0) {
                appendEqual(deleted.left(prefix));
                deleted.remove(0, prefix);
                inserted.remove(0, prefix);
            }
            qsizetype suffix = 0;
            // Measured again after the prefix is removed, so prefix and suffix cannot overlap.
            const qsizetype rest = std::min(deleted.size(), inserted.size());
            while (suffix < rest && deleted[deleted.size() - 1 - suffix] == inserted[inserted.size() - 1 - suffix])
                ++suffix;
            // The same for pairs that share only their second half.
            if (suffix > 0 && suffix < rest && deleted[deleted.size() - suffix].isLowSurrogate())
                --suffix;
            if (suffix > 0) {
                equalAfter.prepend(deleted.right(suffix));
                deleted.chop(suffix);
                inserted.chop(suffix);
            }
        }
        if (!deleted.isEmpty())
            merged.append({Operation::Delete, deleted});
        if (!inserted.isEmpty())
            merged.append({Operation::Insert, inserted});
        deleted.clear();
        inserted.clear();
    };
    for (Diff& diff : diffs) {
        switch (diff.operation) {
        case Operation::Delete:
            deleted += diff.text;
            break;
        case Operation::Insert:
            inserted += diff.text;
            break;
        case Operation::Equal: {
            QString equal = std::move(diff.text);
            // Must run before the equal run is appended: it writes the pending change first and
            // may put a shared suffix at the front of this text.
            flush(equal);
            appendEqual(equal);
            break;
        }
        }
    }
    // No equal run follows the last change, so a shared suffix is collected here and appended as a
    // run of its own.
    QString none;
    flush(none);
    appendEqual(none);
    diffs = std::move(merged);
}

// Dissolves equal runs that are no longer than the larger side of the change before them and of
// the change after them. Delete "ab", equal "x", insert "cd" becomes delete "abx", insert "xcd".
void MivTextDiff::cleanupSemantic(Diffs& diffs)
{
    // An equal run found too short turns into a delete and an insert of its
    // text; it is only marked here (inserting into the list each time would
    // make a long script quadratic) and split when the list is rebuilt.
    std::vector<char> replaced(size_t(diffs.size()), 0);
    bool changes = false;
    // A stack of the equal runs still standing that a step back can return to.
    std::vector<qsizetype> equalities;
    std::optional<qsizetype> lastEquality;
    // Sizes of the changes before (1) and after (2) the latest equal run.
    qsizetype insertions1 = 0, deletions1 = 0, insertions2 = 0, deletions2 = 0;
    for (qsizetype pointer = 0; pointer < diffs.size(); ++pointer) {
        const Diff& diff = diffs[pointer];
        const qsizetype length = diff.text.size();
        if (diff.operation == Operation::Equal && !replaced[size_t(pointer)]) {
            equalities.push_back(pointer);
            insertions1 = insertions2;
            deletions1 = deletions2;
            insertions2 = deletions2 = 0;
            lastEquality = length;
            continue;
        }
        // A dissolved run counts on both sides, as it will be deleted and inserted.
        if (replaced[size_t(pointer)]) {
            insertions2 += length;
            deletions2 += length;
        } else {
            (diff.operation == Operation::Insert ? insertions2 : deletions2) += length;
        }
        if (lastEquality && *lastEquality <= std::max(insertions1, deletions1)
            && *lastEquality <= std::max(insertions2, deletions2)) {
            // lastEquality is set together with the push, so the top of the stack is the run just
            // judged.
            replaced[size_t(equalities.back())] = 1;
            equalities.pop_back();
            // The equal run before it is judged again.
            if (!equalities.empty())
                equalities.pop_back();
            // The loop's increment resumes right after that run, or at the first entry when the
            // stack is empty. Counts start again from zero, since the runs from there on are added
            // up anew.
            pointer = equalities.empty() ? -1 : equalities.back();
            insertions1 = deletions1 = insertions2 = deletions2 = 0;
            lastEquality.reset();
            changes = true;
        }
    }
    if (!changes)
        return;
    Diffs rebuilt;
    rebuilt.reserve(diffs.size());
    for (qsizetype i = 0; i < diffs.size(); ++i) {
        if (replaced[size_t(i)]) {
            // Copied here because the next line moves the text away.
            rebuilt.append({Operation::Delete, diffs[i].text});
            rebuilt.append({Operation::Insert, std::move(diffs[i].text)});
        } else {
            rebuilt.append(std::move(diffs[i]));
        }
    }
    diffs = std::move(rebuilt);
    // The split runs stand between other deletes and inserts; merging gathers them and gives back
    // to the equal runs what both sides share at their ends.
    cleanupMerge(diffs);
}
