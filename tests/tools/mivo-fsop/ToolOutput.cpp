#include "ToolOutput.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace fsop {

namespace {

// A number's digits, left-filled with zeros to the width, written straight
// into the lines: QByteArray::number made a temporary for each of a
// listing's 20,000 numbers.
void appendNumber(QByteArray& out, qint64 value, int base = 10, qsizetype width = 0)
{
    char digits[72];
    const char* end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    const qsizetype length = end - digits;
    for (qsizetype pad = width - length; pad > 0; --pad)
        out += '0';
    out.append(digits, length);
}

// A text's UTF-8 appended in place: names and owners of ASCII, nearly all
// of a listing's, are their own bytes, without the temporary block that
// toUtf8 made for each of them.
void appendUtf8(QByteArray& out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char* to = out.data() + at;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            out.resize(at);
            out += text.toUtf8();
            return;
        }
        *to++ = char(c.unicode());
    }
}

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
        if (child->link())
            lines += "link-";
        lines += child->folder() ? "folder " : "file ";
        appendNumber(lines, child->folder() ? 0 : child->size());
        lines += ' ';
        const std::optional<qint64> mode = child->posix();
        if (!mode)
            lines += '-';
        else if (*mode >= 0)
            appendNumber(lines, *mode, 8, 4);
        else
            lines += QStringLiteral("%1").arg(*mode, 4, 8, QLatin1Char('0')).toUtf8();
        lines += ' ';
        const QString owner = child->owner();
        if (owner.isEmpty())
            lines += '-';
        else
            appendUtf8(lines, owner);
        lines += ' ';
        const QDateTime date = child->modificationDate();
        if (date != lastDate || date.isValid() != lastDate.isValid()) {
            lastDate = date;
            lastDateText = date.isValid() ? date.toUTC().toString(Qt::ISODate).toUtf8() : QByteArray("-");
        }
        lines += lastDateText;
        lines += ' ';
        appendUtf8(lines, name);
        lines += '\n';
        if (lines.size() >= kBlock) {
            std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
            lines.resize(0);
        }
    }
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
    std::fflush(stdout);
}

} // namespace fsop
