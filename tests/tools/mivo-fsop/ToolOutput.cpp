#include "ToolOutput.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace fsop {

namespace {

// The lines of a listing are written through a cursor into room made for
// the longest each can be: appending field by field, a QByteArray checked
// its room and end at every piece, which was most of printing a listing of
// 10,000 entries after the listing itself.
char* writeText(char* to, const char* text, std::size_t length)
{
    std::memcpy(to, text, length);
    return to + length;
}

template <std::size_t N>
char* writeText(char* to, const char (&text)[N])
{
    return writeText(to, text, N - 1);
}

// A number's digits, left-filled with zeros to the width.
char* writeNumber(char* to, qint64 value, int base = 10, std::size_t width = 0)
{
    char digits[72];
    const char* end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    const auto length = std::size_t(end - digits);
    for (std::size_t pad = length; pad < width; ++pad)
        *to++ = '0';
    return writeText(to, digits, length);
}

// A text's UTF-8: names and owners of ASCII, nearly all of a listing's, are
// their own bytes; any other goes through toUtf8, whose bytes fit the room
// made (at most three for each UTF-16 unit).
char* writeUtf8(char* to, QStringView text)
{
    char* const start = to;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            const QByteArray bytes = text.toUtf8();
            return writeText(start, bytes.constData(), std::size_t(bytes.size()));
        }
        *to++ = char(c.unicode());
    }
    return to;
}

// The most a line's fixed fields take: "link-folder ", a size, a mode (a
// negative one in octal with its sign), the blanks and the newline.
constexpr qsizetype kFixedRoom = 12 + 21 + 1 + 24 + 1 + 1 + 1 + 1;

} // namespace

void print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString& message)
{
    std::fputs(QStringLiteral("error: %1\n").arg(message).toUtf8().constData(), stderr);
    return 1;
}

void printListing(const QList<MivFileDataPtr>& children)
{
    // Children come in the order they were built: sorted for a stable
    // output. Each name is asked once, and the lines go out a block at a
    // time: a folder of 10,000 entries asked a name under an item's lock
    // 260,000 times to sort, and flushed 10,000 times.
    // The list holds the children, so plain pointers do: a fifth less of
    // fresh memory than a shared pointer's two words each.
    std::vector<std::pair<QString, MivFileData*>> named;
    named.reserve(size_t(children.size()));
    for (const MivFileDataPtr& child : children)
        named.emplace_back(child->name(), child.get());
    // The children mostly come in runs already in order (a listing's
    // builders each hand on a run of the server's sorted lines): merging the
    // runs asks far fewer comparisons than sorting the whole, which was a
    // sixth of an FTP listing's instructions.
    const auto byName = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::vector<size_t> runEnds{0};
    for (size_t i = 1; i < named.size(); ++i) {
        if (byName(named[i], named[i - 1]))
            runEnds.push_back(i);
    }
    runEnds.push_back(named.size());
    while (runEnds.size() > 2) {
        const size_t runs = runEnds.size() - 1;
        std::vector<size_t> merged{0};
        for (size_t run = 0; run < runs; run += 2) {
            if (run + 1 < runs)
                std::inplace_merge(named.begin() + qsizetype(runEnds[run]), named.begin() + qsizetype(runEnds[run + 1]),
                                   named.begin() + qsizetype(runEnds[run + 2]), byName);
            merged.push_back(runEnds[std::min(run + 2, runs)]);
        }
        runEnds = std::move(merged);
    }
    // The lines go out a block at a time: one buffer for a whole listing of
    // 10,000 entries was a megabyte of fresh pages, each a page fault.
    constexpr qsizetype kBlock = 64 * 1024;
    QByteArray lines;
    lines.reserve(kBlock + 4096);
    // The children of a listing mostly share a few dates: each is written
    // out once.
    QDateTime lastDate;
    QByteArray lastDateText = "-";
    // Each field is written as it is, one after the other: a server's owner
    // or name that holds "%1" is shown as sent.
    for (const auto& [name, child] : named) {
        const bool folder = child->folder();
        const std::optional<qint64> mode = child->posix();
        const QString owner = child->owner();
        const QDateTime date = child->modificationDate();
        if (date != lastDate || date.isValid() != lastDate.isValid()) {
            lastDate = date;
            lastDateText = date.isValid() ? date.toUTC().toString(Qt::ISODate).toUtf8() : QByteArray("-");
        }
        const qsizetype at = lines.size();
        lines.resize(at + kFixedRoom + lastDateText.size() + 3 * (owner.size() + name.size()));
        char* to = lines.data() + at;
        if (child->link())
            to = writeText(to, "link-");
        to = folder ? writeText(to, "folder ") : writeText(to, "file ");
        to = writeNumber(to, folder ? 0 : child->size());
        *to++ = ' ';
        if (!mode) {
            *to++ = '-';
        } else if (*mode >= 0) {
            to = writeNumber(to, *mode, 8, 4);
        } else {
            const QByteArray text = QStringLiteral("%1").arg(*mode, 4, 8, QLatin1Char('0')).toUtf8();
            to = writeText(to, text.constData(), std::size_t(text.size()));
        }
        *to++ = ' ';
        to = owner.isEmpty() ? writeText(to, "-") : writeUtf8(to, owner);
        *to++ = ' ';
        to = writeText(to, lastDateText.constData(), std::size_t(lastDateText.size()));
        *to++ = ' ';
        to = writeUtf8(to, name);
        *to++ = '\n';
        lines.resize(to - lines.constData());
        if (lines.size() >= kBlock) {
            std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
            lines.resize(0);
        }
    }
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
    std::fflush(stdout);
}

} // namespace fsop
