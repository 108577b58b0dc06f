#pragma once

#include <QString>
#include <QStringList>

class MivCharacterSet;

// What the token processors read of a component.
class IMivSyntaxDefinition
{
public:
    virtual ~IMivSyntaxDefinition() = default;
    virtual QString start() const = 0;
    virtual QString end() const = 0;
    virtual QString escape() const = 0;
    // Null when the component names no charset.
    virtual const MivCharacterSet* charset() const = 0;
    virtual QStringList ignoredPhrases() const = 0;
    virtual QStringList ignored() const = 0;
};
