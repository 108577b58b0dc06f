#pragma once

#include "app/editor/syntax/IMivIdentProcessor.h"

// Tags: from Start to after the first End outside the ranges of the ignored components, or to the end of the text.
class MivTagSyntaxProcessor : public IMivIdentProcessor
{
public:
    static MivTagSyntaxProcessor* shared();

    void preprocess(MivSyntaxPass& pass, MivTextScanner& scanner, const MivSyntaxComponent& component) const override;
    std::optional<qsizetype> rangeLengthForStartIndex(qsizetype start, QStringView token, MivTextScanner& scanner,
                                                      const MivSyntaxComponent& component,
                                                      MivSyntaxPass& pass) const override;
};
