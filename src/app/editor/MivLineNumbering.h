#pragma once

#include <QStringView>

#include <vector>

// Numbers lines so that equal lines get one number: 0 for the first line
// seen, then the next number for each line not seen before. The lines are
// views into texts that must outlive the object.
//
// Sized once for the lines it will be given (an open-addressed table at
// most half full, never rehashed); a line is hashed once over its bytes and
// compared, on a matching hash, with the line that took the number, so two
// lines that collide still get numbers of their own. Any thread, one
// caller at a time.
class MivLineNumbering
{
public:
    using Hash = quint64 (*)(QStringView line, quint64 seed);

    // At most `lines` calls of number() follow. Tests pass a hash of their
    // own to make lines collide.
    explicit MivLineNumbering(qsizetype lines, Hash hash = &MivLineNumbering::hash);

    quint32 number(QStringView line);
    // The distinct lines numbered so far.
    quint32 count() const { return quint32(m_lines.size()); }

    // Cheap and well spread over the line's UTF-16 units, eight bytes at a
    // time. Each numbering draws its own seed: files made so that their
    // lines collide under one seed (each collision costs a comparison, and
    // the numbering runs before the diff's deadline is asked) do not
    // collide under another.
    static quint64 hash(QStringView line, quint64 seed);

private:
    struct Slot
    {
        // The hash's high half, to pass over most other lines without
        // reading them.
        quint32 tag = 0;
        // The number plus one; 0 is an empty slot.
        quint32 numberPlusOne = 0;
    };

    Hash m_hash;
    quint64 m_seed = 0;
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    // The line that took each number.
    std::vector<QStringView> m_lines;
};
