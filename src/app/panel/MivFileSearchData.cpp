/*
 * Gives filter requests their identity and turns them into predicates. isEqual() and hash() follow
 * one rule, so requests can serve as hash keys, while createPredicateForField() maps the mode to
 * an operator and isRefused() tells a bad expression from a request that simply filters nothing.
 */
#include "app/panel/MivFileSearchData.h"

#include "platform/Error.h"
#include "platform/RegularExpression.h"

#include <QHash>

bool MivFileSearchData::isEqual(const MivFileSearchData* other) const
{
    if (other == this)
        return true;
    // Null is not the same as empty here: two requests with an empty but non-null phrase and the
    // same mode are equal.
    if (!other || _phrase.isNull() || other->_phrase.isNull())
        return false;
    return _option == other->_option && _phrase == other->_phrase;
}

size_t MivFileSearchData::hash() const
{
    // The mode is left out, so one phrase in two modes gives the same hash and isEqual() separates
    // them. Without a phrase the address is hashed, matching equality by identity.
    return _phrase.isNull() ? std::hash<const void*>()(this) : qHash(_phrase);
}

MivFilePredicatePtr MivFileSearchData::createPredicateForField(const QString& field, plat::Error* error) const
{
    if (_phrase.isEmpty())
        return nullptr;
    const int options = MivFilePredicate::CaseInsensitive | MivFilePredicate::DiacriticInsensitive;
    switch (_option) {
    case RegExpMatches:
        return MivFilePredicate::create(field, MivFilePredicate::Operator::Matches, _phrase, options, error);
    case Contains:
        return MivFilePredicate::create(field, MivFilePredicate::Operator::Contains, _phrase, options, error);
    case BeginsWith:
        return MivFilePredicate::create(field, MivFilePredicate::Operator::BeginsWith, _phrase, options, error);
    case WildcardMatches:
        return MivFilePredicate::create(field, MivFilePredicate::Operator::Like, _phrase, options, error);
    case EndsWith:
        return MivFilePredicate::create(field, MivFilePredicate::Operator::EndsWith, _phrase, options, error);
    default:
        return nullptr;
    }
}

bool MivFileSearchData::isRefused(plat::Error* error) const
{
    if (_option != RegExpMatches || _phrase.isEmpty())
        return false;
    // Compiled with the same options as the predicate, so both reach the same verdict on a phrase.
    const plat::RegularExpression expression(
        _phrase, plat::RegularExpression::CaseInsensitive | plat::RegularExpression::DiacriticInsensitive, error);
    return !expression.isValid();
}
