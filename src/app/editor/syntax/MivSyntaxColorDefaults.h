#pragma once

#include <QString>
#include <QVariant>

// The syntax colours and keyword lists of the preferences: the keys
// "SyntaxColoring:Color:NAME", "SyntaxColoring:DarkColor:NAME",
// "SyntaxColoring:Keywords:NAME" and "SyntaxColoring:UserIdentifiers". The
// program's "SyntaxColorDefaults.plist" is registered as their defaults
// once per process, on the first read, so a user's own values win and the
// shipped ones are never written to the user's file.
class MivSyntaxColorDefaults
{
public:
    static QVariant value(const QString& key);
    // Registers the shipped defaults now, when not done yet.
    static void registerDefaults();
};
