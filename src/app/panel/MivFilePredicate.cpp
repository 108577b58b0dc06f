#include "app/panel/MivFilePredicate.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataKeys.h"
#include "platform/Error.h"
#include "platform/RegularExpression.h"
#include "platform/Wildcard.h"

MivFilePredicate::MivFilePredicate(const QString& field, Operator op, const QString& operand, int options,
                                   std::unique_ptr<plat::RegularExpression> expression)
    : _field(field), _op(op), _operand(operand), _options(options), _expression(std::move(expression))
{
}

MivFilePredicate::MivFilePredicate(const QString& field, const QString& operand, int options,
                                   std::unique_ptr<plat::Wildcard> wildcard)
    : _field(field), _op(Operator::Like), _operand(operand), _options(options), _wildcard(std::move(wildcard))
{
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
    if (_wildcard)
        return _wildcard->matches(value);
    if (_op == Operator::Matches)
        return _expression->matches(value);
    return _expression->contains(value);
}

bool MivFilePredicate::evaluate(const MivFileData& item) const
{
    const MivFileDataKeys::Entry* entry = MivFileDataKeys::entryForKey(_field);
    if (!entry || entry->kind != MivFileDataKeys::ValueKind::Text)
        return false;
    return evaluate(entry->text(item));
}
