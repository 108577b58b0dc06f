/*
 * Turns the patterns into a new name for every row and then decides which rows may be renamed.
 * updateNameAndExt() drives it: a stale search expression is compiled, the rows are computed in
 * list order with the counter handed from one to the next, and judgeRows() compares the finished
 * names with each other and with the occupied ones. Within a row, tokens are expanded first, then
 * the case of the name part is changed, the extension is joined on, and search and replace runs
 * over the joined name. A null new name stands for failure, an empty one for patterns that gave no
 * text.
 */
#include "app/filetools/MivMultiRenameEngine.h"

#include "FileData/MivFileData.h"
#include "app/operations/MivFileManager.h"
#include "platform/Error.h"
#include "platform/PathString.h"
#include "platform/RegularExpression.h"

#include <limits>

namespace {

// Empty text passes too; integerValue() then reads it as 0.
bool isAsciiDigits(QStringView text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// Case matters here: "M" is the month and "m" the minute.
bool isDateLetter(QChar c)
{
    switch (c.unicode()) {
    case 'Y':
    case 'M':
    case 'D':
    case 'h':
    case 'm':
    case 's':
        return true;
    default:
        return false;
    }
}

// A surrogate without its partner: in a name it stands for a byte that is
// no UTF-8, and a case mapping would turn it into U+FFFD.
bool isLoneSurrogateAt(QStringView text, qsizetype at)
{
    // The caller keeps the position inside the text; only the neighbours are bounds-checked.
    const QChar c = text[at];
    if (c.isHighSurrogate())
        return at + 1 >= text.size() || !text[at + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return at == 0 || !text[at - 1].isHighSurrogate();
    return false;
}

// The text in upper or lower case; lone surrogates kept as they are.
QString mappedCase(QStringView text, bool upper)
{
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    // Maps whole runs instead of single characters, since both halves of a surrogate pair must
    // reach the mapping together and the result may be longer than its source ("ß" becomes "SS").
    const auto flush = [&](qsizetype end) {
        const QString part = text.mid(start, end - start).toString();
        result += upper ? part.toUpper() : part.toLower();
    };
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!isLoneSurrogateAt(text, at))
            continue;
        flush(at);
        result += text[at];
        start = at + 1;
    }
    flush(text.size());
    return result;
}

// The first code point upper case, the rest lower case.
QString capitalized(QStringView word)
{
    if (word.isEmpty())
        return word.toString();
    // A surrogate pair is one character in two code units. Cutting between them would hand
    // mappedCase() two lone surrogates, which it leaves as they are.
    const qsizetype first = word.size() > 1 && word[0].isHighSurrogate() && word[1].isLowSurrogate() ? 2 : 1;
    return mappedCase(word.left(first), true) + mappedCase(word.mid(first), false);
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // A sum can only overflow when both operands have the same sign, so the sign of b tells which
    // limit was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

} // namespace

// Broken-down local modification time. While valid is false the numbers carry no meaning, and
// dateTokenValue() does not read them.
struct MivMultiRenameEngine::DateFields
{
    bool valid = false;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

MivMultiRenameEngine::MivMultiRenameEngine()
{
    // Going through the setters keeps the parsed numbers in step with the texts; the defaults
    // count 1, 2, 3.
    setCounterStart(QStringLiteral("1"));
    setCounterInterval(QStringLiteral("1"));
}

// Defined here because the header only forward-declares plat::RegularExpression, and unique_ptr
// needs the complete type to delete it.
MivMultiRenameEngine::~MivMultiRenameEngine() = default;

// --- Settings ---

void MivMultiRenameEngine::setCounterStart(const QString& text)
{
    m_counterStart = text;
    // A null text gives -1, and any negative start means no counter: the counter text is empty and
    // the value never advances. An empty text that is not null reads as 0.
    m_cntStart = text.isNull() ? -1 : integerValue(text);
}

void MivMultiRenameEngine::setCounterInterval(const QString& text)
{
    m_counterInterval = text;
    m_cntInt = text.isNull() ? -1 : integerValue(text);
}

void MivMultiRenameEngine::setReplacedPattern(const QString& text)
{
    // QString treats null and empty as equal, so the null state is compared separately. Setting
    // the same text again keeps the compiled expression.
    if (text != m_replacedPattern || text.isNull() != m_replacedPattern.isNull())
        m_expressionStale = true;
    m_replacedPattern = text;
}

void MivMultiRenameEngine::setReplaceRegExp(bool on)
{
    if (on != m_replaceRegExp)
        m_expressionStale = true;
    m_replaceRegExp = on;
}

// --- Rows ---

void MivMultiRenameEngine::loadTableData(const QList<MivFileDataPtr>& items)
{
    // The new rows carry no new names until updateNameAndExt() runs. Names given to
    // setOccupiedNames() stay in place.
    m_records.clear();
    m_records.reserve(items.size());
    for (const MivFileDataPtr& item : items)
        m_records.append(MivMultiRenameData(item));
}

void MivMultiRenameEngine::setOccupiedNames(const QString& folder, const QSet<QString>& names)
{
    // Replaces an earlier listing of the folder. The key must be spelled exactly as
    // MivMultiRenameData::path() gives it, because judgeRows() looks it up by that text.
    m_occupied.insert(folder, names);
}

void MivMultiRenameEngine::updateNameAndExt()
{
    compileExpression();
    // Each run starts from the compile error alone, so a failure on some row of the previous run
    // does not block the expression in this one.
    m_patternError = m_compileError;
    qint64 counter = m_cntStart;
    for (MivMultiRenameData& row : m_records)
        counter = updateNameAndExtForData(row, counter);
    // Has to come last: duplicates show only once every row has its name.
    judgeRows();
}

qint64 MivMultiRenameEngine::updateNameAndExtForData(MivMultiRenameData& row, qint64 counter)
{
    const MivFileDataPtr& item = row.data();
    // Read afresh from the item, while the change test further down compares with the name stored
    // in the row.
    const QString fileName = item ? plat::PathString::lastPathComponent(item->sourcePath()) : QString();
    QString namePart;
    QString extPart;
    bool overflow = false;
    if (!fileName.isEmpty()) {
        // Folders have no extension part; a file's extension counts only
        // where it ends the name after a dot, so that the default patterns
        // give every name back unchanged.
        QString ext = item->isFolder() ? QString() : item->extension();
        // For "a.txt" and "txt" the length test is 5 > 4 and position 5 - 3 - 1 = 1 holds the dot,
        // so the extension counts. ".txt" fails the length test (4 > 4) and is all name.
        if (!ext.isEmpty()
            && !(fileName.size() > ext.size() + 1 && fileName.endsWith(ext)
                 && fileName.at(fileName.size() - ext.size() - 1) == QLatin1Char('.')))
            ext = QString();
        const QString name = resolveNameFromSource(fileName, ext);
        const QString counterText = prepareNameCounter(counter);
        // An absent pattern adds nothing and is no error. applyPattern() returns null only for a
        // text grown too long, so a null result after the call means overflow.
        if (!m_namePattern.isNull()) {
            namePart = applyPattern(m_namePattern, row, ext, name, counterText);
            overflow = namePart.isNull();
        }
        if (!item->isFolder() && !m_extPattern.isNull()) {
            extPart = applyPattern(m_extPattern, row, ext, name, counterText);
            overflow = overflow || extPart.isNull();
        }
    }
    if (!namePart.isNull())
        namePart = applyCharsReplacementsIn(namePart);

    // Empty rather than null, because null is kept for failure.
    QString nameNew = QStringLiteral("");
    if (!namePart.isNull())
        nameNew = namePart;
    if (!extPart.isEmpty())
        nameNew += QLatin1Char('.') + extPart;
    row.setNameNew(overflow ? QString() : nameNew);
    applyReplacePatternForData(row);
    // The replacement may have lengthened the name, so the limit applied to each pattern is
    // checked again on the whole.
    if (row.nameNew().size() > kMaxNameLength)
        row.setNameNew(QString());
    // A failed row counts as changed; otherwise judgeRows() would skip it and it would look like a
    // row that simply keeps its name.
    row.setChanged(row.nameNew().isNull() || row.oldName() != row.nameNew());

    // Every row moves the counter on, even one whose patterns do not use it or that is refused
    // later. Start 1 with interval 5 gives 1, 6, 11; an interval below 1 gives every row the start
    // value.
    if (m_cntStart >= 0 && m_cntInt >= 1)
        return saturatingAdd(counter, m_cntInt);
    return counter;
}

// --- Steps ---

qint64 MivMultiRenameEngine::integerValue(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    bool negative = false;
    if (at < text.size() && (text.at(at) == QLatin1Char('-') || text.at(at) == QLatin1Char('+'))) {
        negative = text.at(at) == QLatin1Char('-');
        ++at;
    }
    // Accumulated towards the sign's side, so the negative limit fits too.
    qint64 value = 0;
    // "-12a" goes 0, -1, -12 and stops at the letter.
    for (; at < text.size() && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9'); ++at) {
        const int digit = text.at(at).unicode() - '0';
        if (__builtin_mul_overflow(value, qint64(10), &value)
            || __builtin_add_overflow(value, negative ? -digit : digit, &value))
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    return value;
}

QString MivMultiRenameEngine::resolveNameFromSource(const QString& fileName, const QString& ext)
{
    if (ext.isEmpty())
        return fileName;
    // For "a.txt" and "txt" the match is at 2, and left(1) drops the dot as well, giving "a". The
    // caller has already checked that the extension ends the name after a dot.
    const qsizetype at = fileName.lastIndexOf(ext);
    if (at > 0)
        return fileName.left(at - 1);
    return fileName;
}

QString MivMultiRenameEngine::prepareNameCounter(qint64 counter) const
{
    if (counter < 0)
        return QStringLiteral("");
    // A minimum width, never a cut: at width 3 the value 7 gives "007" and 1234 stays whole. The
    // cap is applied before the cast, so a huge setting cannot overflow int.
    const int width = int(qMin(m_counterWidth, kMaxCounterWidth));
    return QStringLiteral("%1").arg(counter, width, 10, QLatin1Char('0'));
}

QString MivMultiRenameEngine::stringFromValue(const QString& value, const QString& rangePattern)
{
    const qsizetype colon = rangePattern.indexOf(QLatin1Char(':'));
    const QStringView x = colon < 0 ? QStringView(rangePattern) : QStringView(rangePattern).left(colon);
    // The empty text still counts as a value, so a token such as "[Nx]" vanishes from the name
    // instead of being left as typed.
    if (!isAsciiDigits(x))
        return QStringLiteral("");
    const qint64 length = value.size();
    // A start past the end is pulled back to the last character: "9" on "abc" gives "c".
    const qint64 begin = qMin(integerValue(x.toString()), length);
    qint64 count = 1;
    if (colon >= 0) {
        const QStringView y = QStringView(rangePattern).mid(colon + 1);
        if (isAsciiDigits(y)) {
            const qint64 end = qMin(integerValue(y.toString()), length);
            // "2:4" on "abcdef" gives 4 - 2 + 1 = 3 characters, "bcd". An end at or before the
            // start leaves one character, so "4:2" gives "d".
            count = begin < end ? end - begin + 1 : 1;
        }
    }
    // Position 0 and an empty value both end here, which keeps the start passed to mid() from
    // going negative.
    if (begin < 1)
        return QStringLiteral("");
    return value.mid(begin - 1, count);
}

QString MivMultiRenameEngine::resolvePathComponentAtIndex(int index, const QString& path)
{
    const QStringList components = plat::PathString::pathComponents(path);
    // Counts back from the last component: "/a/b/f.txt" has the components "/", "a", "b" and
    // "f.txt", so index 1 gives 4 - 1 - 1 = 2, the folder "b".
    const qsizetype at = components.size() - 1 - index;
    if (at < 0 || at >= components.size())
        return QString();
    return components.at(at);
}

QString MivMultiRenameEngine::applyCharsReplacementsIn(const QString& name) const
{
    switch (m_changeCase) {
    case 1:
        return mappedCase(name, false);
    case 2:
        return mappedCase(name, true);
    case 3:
        return capitalized(name);
    case 4: {
        QString result;
        result.reserve(name.size());
        qsizetype at = 0;
        // Runs of white space and of other characters alternate; the blanks are copied unchanged,
        // so double spaces survive.
        while (at < name.size()) {
            qsizetype end = at;
            if (name.at(at).isSpace()) {
                while (end < name.size() && name.at(end).isSpace())
                    ++end;
                result += QStringView(name).mid(at, end - at);
            } else {
                while (end < name.size() && !name.at(end).isSpace())
                    ++end;
                // Only white space splits words: "my-file TWO" becomes "My-file Two".
                result += capitalized(QStringView(name).mid(at, end - at));
            }
            at = end;
        }
        // Null and empty stay distinct, because the caller reads a null name part as absent.
        return name.isNull() ? QString() : result.isNull() ? QStringLiteral("") : result;
    }
    default:
        return name;
    }
}

QString MivMultiRenameEngine::applyPattern(const QString& pattern, const MivMultiRenameData& row, const QString& ext,
                                           const QString& name, const QString& counterText) const
{
    QString result = QStringLiteral("");
    // Shared by all tokens of this pattern, so the modification time is looked up at most once per
    // call.
    std::optional<DateFields> date;
    qsizetype at = 0;
    while (at < pattern.size()) {
        // A token is what lies between a "]" and the last "[" before it;
        // everything else is copied as typed.
        const qsizetype close = pattern.indexOf(QLatin1Char(']'), at);
        // In "a[[N]" the "]" is at 4 and the last "[" before it at 2, so "a[" is copied and "N" is
        // the token. Without a "[" lastIndexOf() gives -1, and open falls just below at.
        const qsizetype open =
            close < 0 ? -1 : at + QStringView(pattern).mid(at, close - at).lastIndexOf(QLatin1Char('['));
        if (close < 0) {
            result += QStringView(pattern).mid(at);
            break;
        }
        if (open < at) {
            result += QStringView(pattern).mid(at, close + 1 - at);
            at = close + 1;
            continue;
        }
        result += QStringView(pattern).mid(at, open - at);
        const QString token = pattern.mid(open + 1, close - open - 1);
        // No value means an unknown token, which goes back in with its brackets; an empty value
        // makes the token disappear.
        if (const std::optional<QString> value = tokenValue(token, row, ext, name, counterText, date))
            result += *value;
        else
            result += QStringView(pattern).mid(open, close - open + 1);
        at = close + 1;
        // Checking after each token stops a pattern of many long tokens early. Text copied on the
        // other paths is caught by the test at the end.
        if (result.size() > kMaxNameLength)
            return QString();
    }
    return result.size() > kMaxNameLength ? QString() : result;
}

std::optional<QString> MivMultiRenameEngine::tokenValue(const QString& token, const MivMultiRenameData& row,
                                                        const QString& ext, const QString& name,
                                                        const QString& counterText,
                                                        std::optional<DateFields>& date) const
{
    const MivFileDataPtr& item = row.data();
    // Exact letters are tested before prefixes, so "N" is the whole name and "N2:4" a part of it.
    // What none of these tests claims falls through to the date letters.
    if (token == QLatin1String("N"))
        return name;
    if (token == QLatin1String("C"))
        return counterText;
    // Counts all rows, including those that keep their name or are refused.
    if (token == QLatin1String("c"))
        return QString::number(quint64(m_records.size()));
    if (token == QLatin1String("S")) {
        const qint64 size = item ? item->size() : 0;
        return QString::number(size < 1 ? 0 : size);
    }
    if (token == QLatin1String("E"))
        return ext.isNull() ? QStringLiteral("") : ext;
    if (token == QLatin1String("A"))
        return ext.isEmpty() ? name : name + QLatin1Char('.') + ext;
    if (token.startsWith(QLatin1Char('N')))
        return stringFromValue(name, token.mid(1));
    if (token.startsWith(QLatin1Char('E')))
        return ext.isEmpty() ? QStringLiteral("") : stringFromValue(ext, token.mid(1));
    if (token.startsWith(QLatin1Char('P')) || token.startsWith(QLatin1Char('G'))) {
        const QString folder = resolvePathComponentAtIndex(token.startsWith(QLatin1Char('P')) ? 1 : 2,
                                                           item ? item->sourcePath() : QString());
        // A path too short for the folder asked for leaves the token as typed.
        if (folder.isNull())
            return std::nullopt;
        return token.size() == 1 ? folder : stringFromValue(folder, token.mid(1));
    }
    // Only the bare "C" is the counter. Without this stop "[CM]" would reach the date letters and
    // come out as "C" followed by the month.
    if (token.startsWith(QLatin1Char('C')))
        return std::nullopt;

    // Filled on the first date token even when there is no usable time, so a failed lookup is not
    // repeated either.
    if (!date) {
        date.emplace();
        const QDateTime modified = item ? item->modificationDate() : QDateTime();
        if (modified.isValid()) {
            const time_t seconds = time_t(modified.toSecsSinceEpoch());
            // struct tm counts years from 1900 and months from 0, hence the offsets below.
            struct tm fields = {};
            if (localtime_r(&seconds, &fields)) {
                *date = {true,
                         int(fields.tm_year) + 1900,
                         fields.tm_mon + 1,
                         fields.tm_mday,
                         fields.tm_hour,
                         fields.tm_min,
                         fields.tm_sec};
            }
        }
    }
    bool hasValue = false;
    QString value = dateTokenValue(token, date, &hasValue);
    if (!hasValue)
        return std::nullopt;
    return value;
}

QString MivMultiRenameEngine::dateTokenValue(const QString& token, const std::optional<DateFields>& date,
                                             bool* hasValue)
{
    const bool valid = date && date->valid;
    const QString year = valid ? QString::number(date->year) : QStringLiteral("");
    // This shorthand works only as the whole token; inside a longer one "d" is no date letter and
    // is copied.
    if (token == QLatin1String("d")) {
        *hasValue = true;
        return valid ? year + QLatin1Char('-') + twoDigits(date->month) + QLatin1Char('-') + twoDigits(date->day)
                     : QStringLiteral("0-00-00");
    }
    QString value;
    *hasValue = false;
    // Letters expand one by one and the rest is copied: in March 2024 "Y-M" gives "2024-03" and
    // "YY" the year twice. Without a valid time the year is empty and the other fields are "00".
    for (const QChar c : token) {
        if (!isDateLetter(c)) {
            value += c;
            continue;
        }
        *hasValue = true;
        switch (c.unicode()) {
        case 'Y':
            value += year;
            break;
        case 'M':
            value += twoDigits(valid ? date->month : 0);
            break;
        case 'D':
            value += twoDigits(valid ? date->day : 0);
            break;
        case 'h':
            value += twoDigits(valid ? date->hour : 0);
            break;
        case 'm':
            value += twoDigits(valid ? date->minute : 0);
            break;
        default:
            value += twoDigits(valid ? date->second : 0);
            break;
        }
    }
    return value;
}

void MivMultiRenameEngine::compileExpression()
{
    if (!m_expressionStale)
        return;
    // Cleared before compiling, so a broken expression is not compiled again on every run, only
    // after a setter changed it.
    m_expressionStale = false;
    m_expression.reset();
    m_compileError.clear();
    if (!m_replaceRegExp || m_replacedPattern.isEmpty())
        return;
    plat::Error failure;
    m_expression =
        std::make_unique<plat::RegularExpression>(m_replacedPattern, plat::RegularExpression::CaseInsensitive, &failure);
    m_expression->setTimeLimit(kRegexTimeLimit);
    if (!m_expression->isValid())
        m_compileError = failure.localizedDescription();
}

void MivMultiRenameEngine::applyReplacePatternForData(MivMultiRenameData& row)
{
    // An empty search text finds nothing to replace.
    if (m_replacedPattern.isEmpty() || row.nameNew().isNull())
        return;
    const QString replacement = m_replacingPattern.isNull() ? QStringLiteral("") : m_replacingPattern;
    if (!m_replaceRegExp) {
        QString name = row.nameNew();
        // Plain search tells upper and lower case apart, whereas the expression is compiled
        // case-insensitive.
        name.replace(m_replacedPattern, replacement, Qt::CaseSensitive);
        row.setNameNew(name);
        return;
    }
    // Once the expression failed on one row (out of time, a group the
    // template names is missing) it is not run again: a runaway expression
    // would otherwise cost its time limit on every row.
    if (!m_expression || !m_expression->isValid() || !m_patternError.isEmpty()) {
        row.setNameNew(QString());
        return;
    }
    plat::Error failure;
    const QString replaced = m_expression->replaceAllChecked(row.nameNew(), replacement, &failure);
    // The message makes the rows after this one skip the expression; rows already computed keep
    // their names.
    if (replaced.isNull())
        m_patternError = failure.localizedDescription();
    row.setNameNew(replaced);
}

void MivMultiRenameEngine::judgeRows()
{
    using Refusal = MivMultiRenameData::Refusal;
    // The name each row ends with, as the rename cleans it.
    QList<QString> targets(m_records.size());
    // Folder, then cleaned name, to the number of changed rows aiming at it. Equal names in
    // different folders do not clash.
    QHash<QString, QHash<QString, int>> renamingTo;
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        MivMultiRenameData& row = m_records[i];
        row.setRefusal(Refusal::None);
        if (!row.changed())
            continue;
        const QString cleaned = MivFileManager::validFileName(row.nameNew());
        // The raw name has to pass as well, so a bad name is refused even where cleaning would
        // have made it acceptable.
        if (!MivMultiRenameData::isAcceptableName(row.nameNew()) || !MivMultiRenameData::isAcceptableName(cleaned)) {
            row.setRefusal(Refusal::BadName);
            continue;
        }
        targets[i] = cleaned;
        ++renamingTo[row.path()][cleaned];
    }
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        MivMultiRenameData& row = m_records[i];
        // Every row of a clash is refused, not just the later ones. A null target marks a row that
        // is unchanged or already refused.
        if (!targets[i].isNull() && renamingTo[row.path()].value(targets[i]) > 1)
            row.setRefusal(Refusal::Duplicate);
    }
    // In run order: a name is free once the entry holding it was renamed
    // away before this row's turn.
    QHash<QString, QSet<QString>> held;
    for (const MivMultiRenameData& row : std::as_const(m_records)) {
        auto it = held.find(row.path());
        // The first row of a folder copies its listing, so the moves played through below leave
        // m_occupied untouched for the next run.
        if (it == held.end())
            it = held.insert(row.path(), m_occupied.value(row.path()));
        it->insert(row.oldName());
    }
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        MivMultiRenameData& row = m_records[i];
        if (targets[i].isNull() || row.refusal() != Refusal::None || targets[i] == row.oldName())
            continue;
        QSet<QString>& names = held[row.path()];
        // With "a" to "b" listed before "b" to "c", the first row is refused because "b" is still
        // held; in the opposite order both pass. A swap of "a" and "b" refuses both.
        if (names.contains(targets[i])) {
            row.setRefusal(Refusal::Taken);
            continue;
        }
        // Reached by accepted rows only: a refused row goes on holding its old name against the
        // rows after it.
        names.remove(row.oldName());
        names.insert(targets[i]);
    }
}
