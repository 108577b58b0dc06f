#pragma once

#include "app/editor/syntax/IMivIdentProcessor.h"

// One-line comments: from Start to the next line break or the end of the text.
class MivOneLineCommentSyntaxProcessor : public IMivIdentProcessor
{
public:
    static MivOneLineCommentSyntaxProcessor* shared();

    void preprocess(MivSyntaxPass& pass, MivTextScanner& scanner, const MivSyntaxComponent& component) const override;
    std::optional<qsizetype> rangeLengthForStartIndex(qsizetype start, QStringView token, MivTextScanner& scanner,
                                                      const MivSyntaxComponent& component,
                                                      MivSyntaxPass& pass) const override;
};
