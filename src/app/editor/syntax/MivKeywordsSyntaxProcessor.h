#pragma once

#include "app/editor/syntax/IMivIdentProcessor.h"

// Keywords: each keyword where it stands as a word of the charset (anywhere, without a charset).
class MivKeywordsSyntaxProcessor : public IMivIdentProcessor
{
public:
    static MivKeywordsSyntaxProcessor* shared();

    void preprocess(MivSyntaxPass& pass, MivTextScanner& scanner, const MivSyntaxComponent& component) const override;
    std::optional<qsizetype> rangeLengthForStartIndex(qsizetype start, QStringView token, MivTextScanner& scanner,
                                                      const MivSyntaxComponent& component,
                                                      MivSyntaxPass& pass) const override;
};
