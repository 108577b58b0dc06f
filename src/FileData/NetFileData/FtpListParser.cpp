#include "FileData/NetFileData/FtpListParser.h"

#include "FileData/NetFileData/RemoteNames.h"

#include <array>
#include <cstring>
#include <limits>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A run of non-blank bytes and where it lies in the line.
struct Token
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArrayView text;
};

// The next token at or after from; an empty text at the end of the line.
Token nextToken(QByteArrayView line, qsizetype from)
{
    const char* const data = line.data();
    const qsizetype size = line.size();
    qsizetype at = from;
    while (at < size && isBlank(data[at]))
        ++at;
    qsizetype end = at;
    while (end < size && !isBlank(data[end]))
        ++end;
    return Token{at, end, QByteArrayView(data + at, end - at)};
}

// Where c first stands in text, or -1. Asked several times of every line:
// memchr itself, without the general search's set-up around it.
qsizetype indexOfByte(QByteArrayView text, char c)
{
    if (text.isEmpty())
        return -1;
    const void* found = std::memchr(text.data(), c, size_t(text.size()));
    return found ? static_cast<const char*>(found) - text.data() : -1;
}

bool allDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// Digits only, without overflow; nothing for anything else.
std::optional<qint64> number(QByteArrayView text)
{
    if (!allDigits(text))
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        const int digit = c - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// 1 to 12 for an English month abbreviation (any case), else 0. Asked of
// several columns of every line: the three letters are one number, looked
// up in one switch.
int monthNumber(QByteArrayView text)
{
    if (text.size() != 3)
        return 0;
    // Setting bit 5 lowers an ASCII capital, and turns no byte other than
    // a letter into a lower-case one: only the months match, in any case.
    const auto lower = [&text](int i) { return quint32(quint8(text[i]) | 0x20); };
    switch ((lower(0) << 16) | (lower(1) << 8) | lower(2)) {
    case 'j' << 16 | 'a' << 8 | 'n':
        return 1;
    case 'f' << 16 | 'e' << 8 | 'b':
        return 2;
    case 'm' << 16 | 'a' << 8 | 'r':
        return 3;
    case 'a' << 16 | 'p' << 8 | 'r':
        return 4;
    case 'm' << 16 | 'a' << 8 | 'y':
        return 5;
    case 'j' << 16 | 'u' << 8 | 'n':
        return 6;
    case 'j' << 16 | 'u' << 8 | 'l':
        return 7;
    case 'a' << 16 | 'u' << 8 | 'g':
        return 8;
    case 's' << 16 | 'e' << 8 | 'p':
        return 9;
    case 'o' << 16 | 'c' << 8 | 't':
        return 10;
    case 'n' << 16 | 'o' << 8 | 'v':
        return 11;
    case 'd' << 16 | 'e' << 8 | 'c':
        return 12;
    default:
        return 0;
    }
}

// "HH:MM" or "H:MM" (hour 0-23) into hour and minute.
bool timeOfDay(QByteArrayView text, int* hour, int* minute)
{
    const qsizetype colon = text.size() - 3;
    if (colon < 1 || colon > 2 || text[colon] != ':')
        return false;
    const auto digit = [&text](qsizetype i) { return isDigit(text[i]) ? text[i] - '0' : -1; };
    const int h = colon == 1 ? digit(0) : (digit(0) < 0 || digit(1) < 0 ? -1 : digit(0) * 10 + digit(1));
    const int m1 = digit(colon + 1);
    const int m2 = digit(colon + 2);
    if (h < 0 || h > 23 || m1 < 0 || m2 < 0 || m1 * 10 + m2 > 59)
        return false;
    *hour = h;
    *minute = m1 * 10 + m2;
    return true;
}

// The permission string of an "ls -l" line: its kind and mode bits.
bool readPermissions(QByteArrayView text, int* type, qint64* mode)
{
    // An eleventh character marks ACLs or extended attributes.
    if (text.size() == 11 && (text[10] == '+' || text[10] == '@' || text[10] == '.'))
        text = text.first(10);
    if (text.size() != 10)
        return false;
    switch (text[0]) {
    case 'd':
        *type = FtpListEntry::kFolder;
        break;
    case 'l':
        *type = FtpListEntry::kLink;
        break;
    case '-':
    case 'b':
    case 'c':
    case 'p':
    case 's':
    case 'D':
        *type = FtpListEntry::kFile;
        break;
    default:
        return false;
    }
    qint64 bits = 0;
    for (int group = 0; group < 3; ++group) {
        const char r = text[1 + group * 3];
        const char w = text[2 + group * 3];
        const char x = text[3 + group * 3];
        const int shift = (2 - group) * 3;
        if (r == 'r')
            bits |= qint64(4) << shift;
        else if (r != '-')
            return false;
        if (w == 'w')
            bits |= qint64(2) << shift;
        else if (w != '-')
            return false;
        // The execute column also carries set-user-ID, set-group-ID and
        // sticky: lower case with execute, upper case without.
        const char special = group == 2 ? 't' : 's';
        const qint64 specialBit = group == 0 ? 04000 : group == 1 ? 02000 : 01000;
        if (x == 'x') {
            bits |= qint64(1) << shift;
        } else if (x == special) {
            bits |= (qint64(1) << shift) | specialBit;
        } else if (x == special - 'a' + 'A') {
            bits |= specialBit;
        } else if (x != '-') {
            return false;
        }
    }
    *mode = bits;
    return true;
}

// The bytes of text, as last when they are the same (sharing its block),
// and kept as last otherwise.
const QByteArray& sameBytes(QByteArrayView text, QByteArray& last)
{
    if (text != last)
        last = text.toByteArray();
    return last;
}

// Qt::UTC rather than QTimeZone::utc(): the same instant, but a date with
// a time-zone object costs a heap block of its own to make, for every
// entry of a listing.
QDateTime utcDateTime(int year, int month, int day, int hour, int minute)
{
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    return QDateTime(date, QTime(hour, minute), Qt::UTC);
}

} // namespace

FtpListParser::FtpListParser(const QDateTime& now)
    : m_now(now.toUTC())
    , m_latest(m_now.addMonths(6))
{
}

bool FtpListParser::isSafeName(QByteArrayView name) { return RemoteNames::isSafeName(name); }

FtpListParser::Step FtpListParser::parse(QByteArrayView bytes, qsizetype offset) const
{
    Step step;
    if (offset < 0 || offset >= bytes.size())
        return step;
    const QByteArrayView rest = bytes.sliced(offset);
    const qsizetype newline = indexOfByte(rest, '\n');
    step.consumed = newline < 0 ? rest.size() : newline + 1;
    QByteArrayView line = rest.first(newline < 0 ? rest.size() : newline);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > kMaxLineLength) {
        step.refused = true;
        return step;
    }
    // Read in place: an entry moved from frame to frame on its way out
    // costs a copy of each of its texts.
    step.entry.emplace();
    if (!parseLine(line, *step.entry, &step.refused))
        step.entry.reset();
    return step;
}

bool FtpListParser::parseLine(QByteArrayView line, FtpListEntry& entry, bool* refused) const
{
    const Token first = nextToken(line, 0);
    if (first.text.isEmpty())
        return false;
    if (first.text == "total" && allDigits(nextToken(line, first.end).text))
        return false;
    const bool read = isDigit(first.text[0]) ? parseDosLine(line, entry, refused) : parseUnixLine(line, entry, refused);
    // Any other line that gives no entry is worth a line in the log.
    if (!read || !isSafeName(entry.name) || entry.link.contains('\0') || entry.link.contains('\r')) {
        *refused = true;
        return false;
    }
    return true;
}

bool FtpListParser::parseUnixLine(QByteArrayView line, FtpListEntry& entry, bool* refused) const
{
    // Anything that does not begin like "ls -l" is some other text.
    const Token permissions = nextToken(line, 0);
    qint64 mode = 0;
    if (!readPermissions(permissions.text, &entry.type, &mode))
        return false;
    *refused = true;
    entry.mode = mode;

    // Links, owner and group come before the size, and the month follows
    // the size: find the first "month day time-or-year" run with at least
    // one column and the size before it (an owner "jan" in group "1" is no
    // date). The name comes after it, so a date-like text inside a name is
    // never taken.
    constexpr int kMaxTokens = 10;
    std::array<Token, kMaxTokens> tokens;
    tokens[0] = permissions;
    int count = 1;
    int monthAt = -1;
    qsizetype at = permissions.end;
    while (count < kMaxTokens) {
        const Token token = nextToken(line, at);
        if (token.text.isEmpty())
            return false;
        tokens[size_t(count++)] = token;
        at = token.end;
        if (count >= 6 && monthNumber(tokens[size_t(count - 3)].text) && allDigits(tokens[size_t(count - 2)].text)
            && (indexOfByte(tokens[size_t(count - 1)].text, ':') >= 0 || allDigits(tokens[size_t(count - 1)].text))) {
            monthAt = count - 3;
            break;
        }
    }
    if (monthAt < 0)
        return false;

    // The size, or "major, minor" for a device.
    int sizeAt = monthAt - 1;
    const QByteArrayView sizeText = tokens[size_t(sizeAt)].text;
    if (allDigits(sizeText) && sizeAt >= 2 && tokens[size_t(sizeAt - 1)].text.endsWith(',')
        && allDigits(tokens[size_t(sizeAt - 1)].text.chopped(1))) {
        --sizeAt;
        entry.size = 0;
    } else if (const qsizetype comma = indexOfByte(sizeText, ','); comma > 0) {
        if (!allDigits(sizeText.first(comma)) || !allDigits(sizeText.sliced(comma + 1)))
            return false;
        entry.size = 0;
    } else {
        const auto size = number(sizeText);
        if (!size)
            return false;
        entry.size = *size;
    }

    // Between the permissions and the size: links, owner, group; servers
    // leave out the group or the link count.
    const int middle = sizeAt - 1;
    if (middle < 1 || middle > 3)
        return false;
    int ownerAt = 1;
    if (middle == 3 || (middle == 2 && allDigits(tokens[1].text)))
        ownerAt = 2;
    if (middle == 1 && allDigits(tokens[1].text))
        ownerAt = -1;
    if (ownerAt > 0) {
        // A listing names a few owners and groups over and over: the
        // entries share the bytes the last line gave, not a block each.
        thread_local QByteArray lastOwner;
        thread_local QByteArray lastGroup;
        entry.owner = sameBytes(tokens[size_t(ownerAt)].text, lastOwner);
        if (ownerAt + 1 < sizeAt)
            entry.group = sameBytes(tokens[size_t(ownerAt + 1)].text, lastGroup);
    }

    const int month = monthNumber(tokens[size_t(monthAt)].text);
    const auto day = number(tokens[size_t(monthAt + 1)].text);
    const Token& last = tokens[size_t(monthAt + 2)];
    if (!day || *day < 1 || *day > 31)
        return false;
    int hour = 0;
    int minute = 0;
    if (indexOfByte(last.text, ':') >= 0) {
        if (!timeOfDay(last.text, &hour, &minute))
            return false;
        entry.modDate = dateForTimeOfDay(month, int(*day), hour, minute);
    } else {
        if (last.text.size() != 4)
            return false;
        entry.modDate = utcDateTime(int(*number(last.text)), month, int(*day), 0, 0);
    }
    if (!entry.modDate.isValid())
        return false;

    // One blank separates the date from the name, which may itself begin
    // with or hold blanks.
    if (last.end + 1 >= line.size())
        return false;
    QByteArrayView name = line.sliced(last.end + 1);
    if (entry.type == FtpListEntry::kLink) {
        const qsizetype arrow = name.indexOf(" -> ");
        if (arrow >= 0) {
            entry.link = name.sliced(arrow + 4).toByteArray();
            name = name.first(arrow);
        }
        // A link without its target cannot be followed: a plain file.
        if (entry.link.isEmpty())
            entry.type = FtpListEntry::kFile;
    }
    entry.name = name.toByteArray();
    *refused = false;
    return true;
}

bool FtpListParser::parseDosLine(QByteArrayView line, FtpListEntry& entry, bool* refused) const
{
    // "MM-DD-YY" or "MM-DD-YYYY", then "hh:mm" with AM or PM (attached or
    // apart) or a 24-hour time, then "<DIR>" or the size, then the name.
    const Token dateToken = nextToken(line, 0);
    const QByteArrayView date = dateToken.text;
    if (date.size() != 8 && date.size() != 10)
        return false;
    const char separator = date[2];
    if ((separator != '-' && separator != '/') || date[5] != separator)
        return false;
    const auto month = number(date.first(2));
    const auto day = number(date.sliced(3, 2));
    const auto yearNumber = number(date.sliced(6));
    if (!month || !day || !yearNumber)
        return false;
    *refused = true;
    int year = int(*yearNumber);
    if (date.size() == 8)
        year += year < 70 ? 2000 : 1900;

    Token timeToken = nextToken(line, dateToken.end);
    QByteArrayView time = timeToken.text;
    QByteArrayView meridiem;
    if (time.size() > 2 && (time.endsWith("AM") || time.endsWith("PM") || time.endsWith("am") || time.endsWith("pm"))) {
        meridiem = time.last(2);
        time.chop(2);
    }
    int hour = 0;
    int minute = 0;
    if (!timeOfDay(time, &hour, &minute))
        return false;
    Token next = nextToken(line, timeToken.end);
    if (meridiem.isEmpty() && (next.text == "AM" || next.text == "PM" || next.text == "am" || next.text == "pm")) {
        meridiem = next.text;
        next = nextToken(line, next.end);
    }
    if (!meridiem.isEmpty()) {
        if (hour < 1 || hour > 12)
            return false;
        const bool pm = meridiem[0] == 'P' || meridiem[0] == 'p';
        hour = (hour % 12) + (pm ? 12 : 0);
    }

    if (next.text == "<DIR>") {
        entry.type = FtpListEntry::kFolder;
    } else {
        const auto size = number(next.text);
        if (!size)
            return false;
        entry.size = *size;
    }
    entry.modDate = utcDateTime(year, int(*month), int(*day), hour, minute);
    if (!entry.modDate.isValid())
        return false;
    qsizetype nameAt = next.end;
    while (nameAt < line.size() && isBlank(line[nameAt]))
        ++nameAt;
    entry.name = line.sliced(nameAt).toByteArray();
    *refused = false;
    return true;
}

QDateTime FtpListParser::dateForTimeOfDay(int month, int day, int hour, int minute) const
{
    // A listing's recent lines mostly share a few times: each thread keeps
    // the last one it worked out, with the moment it was worked out from.
    struct Last
    {
        qint64 now = 0;
        int month = 0;
        int day = 0;
        int hour = -1;
        int minute = -1;
        QDateTime date;
    };
    thread_local Last last;
    const qint64 now = m_now.toMSecsSinceEpoch();
    if (last.minute == minute && last.hour == hour && last.day == day && last.month == month && last.now == now)
        return last.date;
    QDateTime found;
    for (int year = m_now.date().year() + 1; year >= m_now.date().year() - 1; --year) {
        const QDateTime candidate = utcDateTime(year, month, day, hour, minute);
        if (candidate.isValid() && candidate <= m_latest) {
            found = candidate;
            break;
        }
    }
    last = Last{now, month, day, hour, minute, found};
    return found;
}
