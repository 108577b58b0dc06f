#pragma once

#include "platform/TextDecoder.h"

#include <QString>

#include <memory>

namespace plat {
class RegularExpression;
}

// Searches a file's contents for an expression as its bytes arrive in
// blocks. The decoder keeps a character cut at a block border for the next
// block, and the last characters of each window are searched again with
// the next block, so a match spanning a border is still seen as long as it
// is no longer than the carried-over text. Bytes that do not decode become
// U+FFFD and the search goes on past them.
class MivContentMatcher
{
public:
    // overlap: how many characters of one window are carried into the next.
    MivContentMatcher(std::shared_ptr<const plat::RegularExpression> expression, quint64 encoding, qsizetype overlap);
    ~MivContentMatcher();
    MivContentMatcher(const MivContentMatcher&) = delete;
    MivContentMatcher& operator=(const MivContentMatcher&) = delete;

    // The next block; true once a match has been found (the rest of the
    // file need not be read).
    bool feed(const char* data, qsizetype size);
    bool feed(const QByteArray& block) { return feed(block.constData(), block.size()); }
    // Ends the file: a sequence left incomplete at the end is searched as
    // U+FFFD. true when a match has been found.
    bool finish();
    bool hasMatch() const { return m_matched; }
    // Starts a new file.
    void reset();

private:
    bool search(bool atEnd);

    std::shared_ptr<const plat::RegularExpression> m_expression;
    plat::TextDecoder m_decoder;
    qsizetype m_overlap;
    QString m_window;
    // Where matches may start in the window: past the context character of
    // a carried-over tail.
    qsizetype m_searchFrom = 0;
    bool m_matched = false;
};
