#include "app/tools/MivToolParamExpander.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/tools/MivShellNameRule.h"
#include "app/tools/MivShellPlaceClassifier.h"
#include "app/tools/MivShellQuoteScanner.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

enum class Field { SelectedPaths, SelectedNames, ContextPath };

struct Placeholder
{
    QLatin1String text;
    bool source;
    Field field;
};

constexpr Placeholder kPlaceholders[] = {
    {QLatin1String("${source selected paths}"), true, Field::SelectedPaths},
    {QLatin1String("${source selected names}"), true, Field::SelectedNames},
    {QLatin1String("${source context path}"), true, Field::ContextPath},
    {QLatin1String("${target selected paths}"), false, Field::SelectedPaths},
    {QLatin1String("${target selected names}"), false, Field::SelectedNames},
    {QLatin1String("${target context path}"), false, Field::ContextPath},
};
constexpr std::size_t kPlaceholderCount = std::size(kPlaceholders);

// The values of each placeholder, made once and only when the placeholder
// is there (a selection may hold a hundred thousand items).
class PlaceholderValues
{
public:
    PlaceholderValues(const std::optional<MivToolPanelSelection>& source,
                      const std::optional<MivToolPanelSelection>& target)
        : m_source(source)
        , m_target(target)
    {
    }

    // The placeholder at the start of text, or -1; a placeholder of a panel
    // that is not given is ordinary text.
    qsizetype placeholderAt(QStringView text) const
    {
        for (std::size_t index = 0; index < kPlaceholderCount; ++index) {
            const Placeholder& placeholder = kPlaceholders[index];
            if ((placeholder.source ? m_source : m_target) && text.startsWith(placeholder.text))
                return qsizetype(index);
        }
        return -1;
    }

    const QStringList& values(qsizetype index)
    {
        std::optional<QStringList>& values = m_values[std::size_t(index)];
        if (!values) {
            const Placeholder& placeholder = kPlaceholders[std::size_t(index)];
            values = read(placeholder.source ? *m_source : *m_target, placeholder.field);
        }
        return *values;
    }

private:
    static QStringList read(const MivToolPanelSelection& panel, Field field)
    {
        QStringList values;
        switch (field) {
        case Field::SelectedPaths:
        case Field::SelectedNames:
            values.reserve(panel.selected.size());
            for (const MivFileDataPtr& item : panel.selected) {
                if (item)
                    values << (field == Field::SelectedPaths ? item->pathKey() : item->name());
            }
            break;
        case Field::ContextPath:
            if (panel.context)
                values << panel.context->pathKey();
            break;
        }
        return values;
    }

    const std::optional<MivToolPanelSelection>& m_source;
    const std::optional<MivToolPanelSelection>& m_target;
    std::array<std::optional<QStringList>, kPlaceholderCount> m_values;
};

// Reads a parameter once, left to right, handing on the text between
// placeholders and each placeholder's index.
template<typename OnText, typename OnPlaceholder>
void readParam(const QString& paramValue, const PlaceholderValues& values, OnText&& onText,
               OnPlaceholder&& onPlaceholder)
{
    qsizetype copied = 0;
    for (qsizetype at = paramValue.indexOf(QLatin1String("${")); at >= 0;) {
        const qsizetype index = values.placeholderAt(QStringView(paramValue).mid(at));
        if (index < 0) {
            at = paramValue.indexOf(QLatin1String("${"), at + 1);
            continue;
        }
        onText(QStringView(paramValue).mid(copied, at - copied));
        onPlaceholder(index);
        copied = at + kPlaceholders[std::size_t(index)].text.size();
        at = paramValue.indexOf(QLatin1String("${"), copied);
    }
    onText(QStringView(paramValue).mid(copied));
}

// The values handed to the shell beside its command text and the
// references to them.
//
// Why references and not quoted values: a value quoted for where it stands
// is only as safe as the reading of the user's quotes around it, and a
// value never put into the command text cannot be read as shell text
// whatever those quotes are. The references keep what the user's text
// means: bare, a placeholder gives each name as a word of its own (a slice
// of the array: blanks stay inside a name, an empty selection gives no
// word); inside the user's quotes, one value of all names joined by blanks,
// as the text says, kept together. Newlines, a leading "-", text that looks
// like a placeholder and bytes that are not UTF-8 (the launcher writes
// arguments through the path codec) reach the program as they are.
class ShellReferences
{
public:
    explicit ShellReferences(PlaceholderValues& values)
        : m_values(values)
    {
    }

    void append(QString& out, qsizetype index, MivShellQuoteScanner::Quoting quoting)
    {
        using Quoting = MivShellQuoteScanner::Quoting;
        const QLatin1String array(MivExec::kShellValuesArray);
        if (quoting == Quoting::Bare) {
            const Slice& words = wordsOf(index);
            out += QStringLiteral("\"${%1[@]:%2:%3}\"").arg(array).arg(words.first).arg(words.count);
            return;
        }
        const QString joined = QStringLiteral("${%1[%2]}").arg(array).arg(joinedOf(index));
        switch (quoting) {
        case Quoting::Double:
            out += joined;
            break;
        case Quoting::Single:
            // Out of the user's quotes and back in.
            out += QLatin1String("'\"") + joined + QLatin1String("\"'");
            break;
        case Quoting::AnsiC:
            out += QLatin1String("'\"") + joined + QLatin1String("\"$'");
            break;
        case Quoting::Bare:
            break;
        }
    }

    QStringList takeArguments() { return std::move(m_arguments); }

private:
    struct Slice
    {
        qsizetype first = 0;
        qsizetype count = 0;
    };

    const Slice& wordsOf(qsizetype index)
    {
        std::optional<Slice>& words = m_words[std::size_t(index)];
        if (!words) {
            const QStringList& values = m_values.values(index);
            words = Slice{m_arguments.size(), values.size()};
            m_arguments += values;
        }
        return *words;
    }

    qsizetype joinedOf(qsizetype index)
    {
        std::optional<qsizetype>& joined = m_joined[std::size_t(index)];
        if (!joined) {
            const QString text = m_values.values(index).join(u' ');
            joined = m_arguments.size();
            m_arguments << text;
        }
        return *joined;
    }

    PlaceholderValues& m_values;
    QStringList m_arguments;
    std::array<std::optional<Slice>, kPlaceholderCount> m_words;
    std::array<std::optional<qsizetype>, kPlaceholderCount> m_joined;
};

bool isPathPlaceholder(std::size_t index) { return kPlaceholders[index].field != Field::SelectedNames; }

} // namespace

QString MivToolParamExpander::expand(const QString& paramValue, const std::optional<MivToolPanelSelection>& source,
                                     const std::optional<MivToolPanelSelection>& target)
{
    PlaceholderValues values(source, target);
    std::array<std::optional<QString>, kPlaceholderCount> joined;
    QString text;
    text.reserve(paramValue.size());
    readParam(
        paramValue, values, [&](QStringView part) { text += part; },
        [&](qsizetype index) {
            std::optional<QString>& value = joined[std::size_t(index)];
            if (!value)
                value = values.values(index).join(u' ');
            text += *value;
        });
    return text;
}

MivToolArguments MivToolParamExpander::expandForShell(const QString& program, const QStringList& paramValues,
                                                      const std::optional<MivToolPanelSelection>& source,
                                                      const std::optional<MivToolPanelSelection>& target)
{
    PlaceholderValues values(source, target);
    ShellReferences references(values);
    // The scanner reads the command text as the launcher joins it: the
    // program, then each parameter after a blank. Quotes opened in one go on
    // into the next.
    MivShellQuoteScanner scanner;
    scanner.feed(program);
    // The same text for the classifier, each placeholder one marked
    // character, with what the references change around it.
    QString marked = program;
    QList<qint8> marks(program.size(), -1);
    std::vector<qsizetype> paramStarts;
    std::array<bool, kPlaceholderCount> used{};
    MivToolArguments arguments;
    for (const QString& paramValue : paramValues) {
        scanner.feed(u' ');
        marked += u' ';
        marks << -1;
        paramStarts.push_back(marked.size());
        QString text;
        text.reserve(paramValue.size());
        readParam(
            paramValue, values,
            [&](QStringView part) {
                text += part;
                scanner.feed(part);
                marked += part;
                marks.resize(marked.size(), -1);
            },
            [&](qsizetype index) {
                // A backslash or a "$" just before the placeholder would take
                // the first character of the reference for itself and
                // unbalance its quotes; it was meant for the value, which
                // needs neither. The "$" goes; the backslash gets a line
                // break, a continuation the shell drops (a "$" may stand
                // before it), except inside $'…', which keeps one and gives
                // "$" no meaning.
                const auto chop = [&] {
                    text.chop(1);
                    marked.chop(1);
                    marks.removeLast();
                };
                if (scanner.escapePending()) {
                    if (scanner.quoting() == MivShellQuoteScanner::Quoting::AnsiC) {
                        chop();
                    } else {
                        text += u'\n';
                        scanner.feed(u'\n');
                        marked += u'\n';
                        marks << -1;
                    }
                } else if (scanner.dollarPending()) {
                    chop();
                }
                references.append(text, index, scanner.quoting());
                scanner.wordInserted();
                marked += QChar(MivShellPlaceClassifier::kPlaceholderCharacter);
                marks << qint8(index);
                used[std::size_t(index)] = true;
            });
        arguments.params << text;
    }

    std::uint32_t paths = 0;
    for (std::size_t index = 0; index < kPlaceholderCount; ++index) {
        if (isPathPlaceholder(index))
            paths |= 1u << index;
    }
    const MivShellPlaceClassifier::Result result = MivShellPlaceClassifier::classify(marked, marks, paths);
    for (const MivShellPlaceClassifier::Place& place : result.places) {
        MivToolArguments::ShellPlace shown;
        shown.verdict = place.verdict;
        shown.what = place.what;
        if (place.placeholder >= 0)
            shown.placeholder = kPlaceholders[std::size_t(place.placeholder)].text;
        const auto param = std::upper_bound(paramStarts.begin(), paramStarts.end(), place.offset);
        shown.paramIndex = qsizetype(param - paramStarts.begin()) - 1;
        if (shown.paramIndex >= 0)
            shown.param = paramValues.at(shown.paramIndex);
        arguments.places.push_back(shown);
        if (place.verdict == MivShellPlaceClassifier::Verdict::Refused && !arguments.refusedPlace)
            arguments.refusedPlace = shown;
        if (place.verdict == MivShellPlaceClassifier::Verdict::Checked && !arguments.checkedPlace)
            arguments.checkedPlace = shown;
    }
    // Bash's arithmetic reads the value of any variable a name refers to,
    // so once one value is evaluated, every value the text holds is checked.
    if (arguments.checkedPlace) {
        for (std::size_t index = 0; index < kPlaceholderCount && !arguments.evaluatedValue; ++index) {
            if (!used[index])
                continue;
            for (const QString& value : values.values(qsizetype(index))) {
                if (MivShellNameRule::mayRunOrAssign(value)) {
                    arguments.evaluatedValue = value;
                    break;
                }
            }
        }
    }
    arguments.shellArguments = references.takeArguments();
    return arguments;
}
