#pragma once

#include "FileData/MivFileDataKeys.h"
#include "FileData/MivFileDataTypes.h"

#include <QByteArray>
#include <QString>

#include <memory>

class MivFileData;
namespace plat {
class Error;
class RegularExpression;
class Wildcard;
} // namespace plat

// A test of one text property of an item ("self.name") against a phrase,
// as the quick filter and the name-pattern lookups use it. Immutable, so one
// predicate is evaluated by many workers at once.
class MivFilePredicate
{
public:
    enum class Operator {
        Matches, // the whole value matches a regular expression
        Like,    // the whole value matches a wildcard pattern ("*", "?")
        Contains,
        BeginsWith,
        EndsWith,
    };

    enum Option {
        NoOptions = 0,
        CaseInsensitive = 1,      // "[c]"
        DiacriticInsensitive = 2, // "[d]"
    };

    // Null, with the expression's error when asked, for a Matches operand
    // that is not a valid regular expression; plain texts are taken literally.
    static std::shared_ptr<const MivFilePredicate> create(const QString& field, Operator op, const QString& operand,
                                                          int options, plat::Error* error = nullptr);
    ~MivFilePredicate();

    bool evaluate(const MivFileData& item) const;
    bool evaluate(const QString& value) const;

    QString field() const { return _field; }
    Operator op() const { return _op; }
    QString operand() const { return _operand; }
    int options() const { return _options; }

    MivFilePredicate(const QString& field, Operator op, const QString& operand, int options,
                     std::unique_ptr<plat::RegularExpression> expression);
    MivFilePredicate(const QString& field, const QString& operand, int options,
                     std::unique_ptr<plat::Wildcard> wildcard);

private:
    void prepareLiteral();

    QString _field;
    // The field's getter, looked up once: a filter asks every listed row.
    const MivFileDataKeys::Entry* _entry = nullptr;
    Operator _op;
    QString _operand;
    int _options;
    // Contains, begins and ends with an operand that is plain ASCII once its
    // diacritics are stripped: a plain ASCII value is compared with it
    // directly, as the expression would compare them (neither side has a
    // diacritic, and ASCII letters fold only to ASCII letters). Other values
    // go to the expression.
    QByteArray _asciiLiteral;
    bool _hasAsciiLiteral = false;
    // One of the two: Like runs on the wildcard matcher, whose time cannot
    // blow up the way a translated expression's backtracking does.
    std::unique_ptr<plat::RegularExpression> _expression;
    std::unique_ptr<plat::Wildcard> _wildcard;
};

using MivFilePredicatePtr = std::shared_ptr<const MivFilePredicate>;
