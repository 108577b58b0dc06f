/*
 * Tests a text against a phrase by one of three routes: a direct ASCII comparison, a wildcard
 * matcher or a compiled regular expression. create() chooses the engine and compiles the pattern
 * once, so a bad expression is found there and not while rows are tested. Testing an item fetches
 * its text through the getter looked up at construction, then runs the text test, which tries the
 * ASCII route before the engines.
 */
#include "app/panel/MivFilePredicate.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataKeys.h"
#include "platform/Error.h"
#include "platform/RegularExpression.h"
#include "platform/Wildcard.h"

namespace {

// An empty text passes, so an empty operand or value can take the direct comparison too.
bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

MivFilePredicate::MivFilePredicate(const QString& field, Operator op, const QString& operand, int options,
                                   std::unique_ptr<plat::RegularExpression> expression)
    : _field(field)
    , _entry(MivFileDataKeys::entryForKey(field))
    , _op(op)
    , _operand(operand)
    , _options(options)
    , _expression(std::move(expression))
{
    // Runs in the body because it reads _op, _operand and _options, which the initialisers have
    // set by then.
    prepareLiteral();
}

// Leaves _hasAsciiLiteral false and _expression null, so evaluate() can only take the wildcard
// route.
MivFilePredicate::MivFilePredicate(const QString& field, const QString& operand, int options,
                                   std::unique_ptr<plat::Wildcard> wildcard)
    : _field(field)
    , _entry(MivFileDataKeys::entryForKey(field))
    , _op(Operator::Like)
    , _operand(operand)
    , _options(options)
    , _wildcard(std::move(wildcard))
{
}

void MivFilePredicate::prepareLiteral()
{
    if (_op != Operator::Contains && _op != Operator::BeginsWith && _op != Operator::EndsWith)
        return;
    // Stripping comes before the ASCII check: with DiacriticInsensitive "é" becomes "e" and is
    // compared directly, without it "é" stays and is left to the expression.
    const QString literal =
        (_options & DiacriticInsensitive) ? plat::RegularExpression::strippingDiacritics(_operand) : _operand;
    if (!isAscii(literal))
        return;
    _asciiLiteral = literal.toLatin1();
    // A flag of its own, since an empty _asciiLiteral is a valid literal and cannot mean "none".
    _hasAsciiLiteral = true;
}

MivFilePredicate::~MivFilePredicate() = default;

std::shared_ptr<const MivFilePredicate> MivFilePredicate::create(const QString& field, Operator op,
                                                                 const QString& operand, int options,
                                                                 plat::Error* error)
{
    if (op == Operator::Like) {
        int wildcardOptions = 0;
        if (options & CaseInsensitive)
            wildcardOptions |= plat::Wildcard::CaseInsensitive;
        if (options & DiacriticInsensitive)
            wildcardOptions |= plat::Wildcard::DiacriticInsensitive;
        // Every wildcard pattern is valid.
        return std::make_shared<const MivFilePredicate>(field, operand, options,
                                                        std::make_unique<plat::Wildcard>(operand, wildcardOptions));
    }
    // The other operators run on one expression engine, so "[c]" and "[d]"
    // mean the same for all of them: plain texts become escaped patterns.
    QString pattern;
    // The anchors stand outside the escaped text: "a.b" becomes "^a\.b" for BeginsWith and
    // "a\.b\z" for EndsWith. "\z" matches only at the very end, where "$" would also match before
    // a final newline, which a file name may hold.
    switch (op) {
    case Operator::Like:
    case Operator::Matches:
        pattern = operand;
        break;
    case Operator::Contains:
        pattern = plat::RegularExpression::escapedPattern(operand);
        break;
    case Operator::BeginsWith:
        pattern = QStringLiteral("^") + plat::RegularExpression::escapedPattern(operand);
        break;
    case Operator::EndsWith:
        pattern = plat::RegularExpression::escapedPattern(operand) + QStringLiteral("\\z");
        break;
    }
    int regexOptions = 0;
    if (options & CaseInsensitive)
        regexOptions |= plat::RegularExpression::CaseInsensitive;
    if (options & DiacriticInsensitive)
        regexOptions |= plat::RegularExpression::DiacriticInsensitive;
    auto expression = std::make_unique<plat::RegularExpression>(pattern, regexOptions, error);
    if (!expression->isValid())
        return nullptr;
    return std::make_shared<const MivFilePredicate>(field, op, operand, options, std::move(expression));
}

bool MivFilePredicate::evaluate(const QString& value) const
{
    // The value must be ASCII as well: "Résumé" can match "resume" when diacritics are ignored,
    // and only the expression folds them.
    if (_hasAsciiLiteral && isAscii(value)) {
        const QLatin1StringView literal(_asciiLiteral);
        const Qt::CaseSensitivity sensitivity = (_options & CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        switch (_op) {
        case Operator::Contains:
            return value.contains(literal, sensitivity);
        case Operator::BeginsWith:
            return value.startsWith(literal, sensitivity);
        case Operator::EndsWith:
            return value.endsWith(literal, sensitivity);
        default:
            break;
        }
    }
    // Must come before any use of _expression, which is null for Like.
    if (_wildcard)
        return _wildcard->matches(value);
    // Only Matches asks for the whole value. The other operators search within it, as their
    // patterns carry the anchors they need.
    if (_op == Operator::Matches)
        return _expression->matches(value);
    return _expression->contains(value);
}

bool MivFilePredicate::evaluate(const MivFileData& item) const
{
    // A field without a getter, or one whose value is not text, matches no item.
    if (!_entry || _entry->kind != MivFileDataKeys::ValueKind::Text)
        return false;
    return evaluate(_entry->text(item));
}
