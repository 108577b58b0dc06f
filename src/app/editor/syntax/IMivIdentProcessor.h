#pragma once

#include "app/editor/syntax/IMivSyntaxProcessor.h"

#include <QStringView>

#include <optional>

class MivSyntaxComponent;
class MivSyntaxPass;
class MivTextScanner;

// A processor of tokens (a component's keywords, or its Start): the engine
// finds each token with the scanner, and the processor says how far the
// coloured range runs from it.
class IMivIdentProcessor : public IMivSyntaxProcessor
{
public:
    // Sets the scanner up before a token's search.
    virtual void preprocess(MivSyntaxPass& pass, MivTextScanner& scanner,
                            const MivSyntaxComponent& component) const = 0;
    // The length of the range to colour from the token's start (the scanner
    // stands just after the token); none when nothing is coloured. May move
    // the scanner forward.
    virtual std::optional<qsizetype> rangeLengthForStartIndex(qsizetype start, QStringView token,
                                                              MivTextScanner& scanner,
                                                              const MivSyntaxComponent& component,
                                                              MivSyntaxPass& pass) const = 0;
};
