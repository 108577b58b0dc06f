#pragma once

#include "app/editor/syntax/IMivIdentProcessor.h"

// Strings: from the opening delimiter to the first End that its escape character does not escape (ignored phrases, such
// as an escaped escape, are blanked out first). A string whose End never comes is not coloured.
class MivStringsSyntaxProcessor : public IMivIdentProcessor
{
public:
    static MivStringsSyntaxProcessor* shared();

    void preprocess(MivSyntaxPass& pass, MivTextScanner& scanner, const MivSyntaxComponent& component) const override;
    std::optional<qsizetype> rangeLengthForStartIndex(qsizetype start, QStringView token, MivTextScanner& scanner,
                                                      const MivSyntaxComponent& component,
                                                      MivSyntaxPass& pass) const override;
};
