#pragma once

#include "app/editor/syntax/IMivIdentProcessor.h"

// Block comments: from Start to after End, or to the end of the text when no End follows.
class MivBlockCommentSyntaxProcessor : public IMivIdentProcessor
{
public:
    static MivBlockCommentSyntaxProcessor* shared();

    void preprocess(MivSyntaxPass& pass, MivTextScanner& scanner, const MivSyntaxComponent& component) const override;
    std::optional<qsizetype> rangeLengthForStartIndex(qsizetype start, QStringView token, MivTextScanner& scanner,
                                                      const MivSyntaxComponent& component,
                                                      MivSyntaxPass& pass) const override;
};
