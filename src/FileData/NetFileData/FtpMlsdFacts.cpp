#include "FileData/NetFileData/FtpMlsdFacts.h"

#include "FileData/NetFileData/FtpListParser.h"
#include "platform/DateFormat.h"
#include "platform/NoDestructor.h"

#include <optional>

namespace {

// The date reader for what the plain reading below leaves: strict, so a
// value with fractions of a second does not parse.
const plat::DateFormat& mlsdDateFormat()
{
    // Never destroyed: listings on workers may run while the process exits.
    static const plat::NoDestructor<plat::DateFormat> format(QStringLiteral("yyyyMMddHHmmss"), QStringLiteral("UTC"),
                                                             QStringLiteral("en_US_POSIX"));
    return *format;
}

// Fourteen ASCII digits that name a moment of the years 1 to 9999, as
// nearly every server writes its times, read without the date library:
// that takes a lock shared by every thread building children, copies the
// text and sets up its number reading on every call. Anything else is left
// to the date library, whose reading stays the rule.
std::optional<QDateTime> plainMlsdTime(const QString& value)
{
    constexpr qsizetype kLength = 14;
    if (value.size() != kLength)
        return std::nullopt;
    int digits[kLength];
    for (qsizetype i = 0; i < kLength; ++i) {
        const char16_t c = value[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        digits[i] = c - u'0';
    }
    const auto field = [&](int at, int width) {
        int number = 0;
        for (int i = at; i < at + width; ++i)
            number = number * 10 + digits[i];
        return number;
    };
    const QDate date(field(0, 4), field(4, 2), field(6, 2));
    const int hour = field(8, 2);
    const int minute = field(10, 2);
    const int second = field(12, 2);
    if (date.year() < 1 || !date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

// The two spellings of one time fact; the lower-case one wins whatever the
// order of the facts.
struct TimeFact
{
    std::optional<QString> lower;
    std::optional<QString> capitalised;

    QString value() const { return lower ? *lower : capitalised.value_or(QString()); }
};

struct LineFacts
{
    TimeFact modify;
    TimeFact create;

    void read(QByteArrayView fact)
    {
        const qsizetype equals = fact.indexOf('=');
        if (equals < 0)
            return;
        const QByteArrayView key = fact.first(equals);
        QByteArrayView value = fact.sliced(equals + 1);
        if (const qsizetype second = value.indexOf('='); second >= 0)
            value = value.first(second);
        std::optional<QString>* slot = nullptr;
        if (key == "modify")
            slot = &modify.lower;
        else if (key == "Modify")
            slot = &modify.capitalised;
        else if (key == "create")
            slot = &create.lower;
        else if (key == "Create")
            slot = &create.capitalised;
        if (slot)
            *slot = QString::fromLatin1(value).toLower();
    }
};

// A fact as the listing grammar has it: "name=value" without blanks.
bool isWellFormedFact(QByteArrayView piece) { return piece.contains('=') && !piece.contains(' '); }

} // namespace

FtpFactsTable parseMlsdFacts(QByteArrayView bytes)
{
    FtpFactsTable table;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', at);
        QByteArrayView line = bytes.sliced(at, (newline < 0 ? bytes.size() : newline) - at);
        at = newline < 0 ? bytes.size() : newline + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.size() > FtpListParser::kMaxLineLength)
            continue;

        LineFacts facts;
        qsizetype from = 0;
        for (qsizetype semicolon = line.indexOf(';'); semicolon >= 0; semicolon = line.indexOf(';', from)) {
            const QByteArrayView piece = line.sliced(from, semicolon - from);
            if (!isWellFormedFact(piece))
                break;
            facts.read(piece);
            from = semicolon + 1;
        }
        QByteArrayView name;
        if (from < line.size() && line[from] == ' ') {
            name = line.sliced(from + 1);
        } else {
            // No blank where the facts end: every piece with "=" is a fact,
            // and the piece after the last ";" is the name.
            facts = LineFacts();
            for (qsizetype start = 0;;) {
                const qsizetype semicolon = line.indexOf(';', start);
                facts.read(line.sliced(start, (semicolon < 0 ? line.size() : semicolon) - start));
                if (semicolon < 0)
                    break;
                start = semicolon + 1;
            }
            const qsizetype last = line.lastIndexOf(';');
            name = line.sliced(last + 1).trimmed();
        }
        if (!FtpListParser::isSafeName(name))
            continue;
        table.insert(name.toByteArray(), FtpFacts{facts.modify.value(), facts.create.value()});
    }
    return table;
}

QDateTime mlsdFactTime(const QString& value)
{
    if (value.isEmpty())
        return {};
    if (const std::optional<QDateTime> plain = plainMlsdTime(value))
        return *plain;
    return mlsdDateFormat().parse(value);
}
