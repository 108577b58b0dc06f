#pragma once

#include <QByteArray>

#include <array>

// Looks for a literal ASCII text in a file's raw bytes before any decoding,
// as the bytes arrive in blocks. In the encodings it is made for, an ASCII
// character is always its own byte and no other character contains such a
// byte, so a file whose bytes do not hold the text cannot hold it once
// decoded: most files are ruled out at the cost of a byte search, and only
// the rest go through the decoder and the expression.
//
// Without case, it compares ASCII letters by their lower case; a character
// beyond ASCII may then fold into ASCII letters (the Kelvin sign into "k",
// "ß" into "ss"), so a byte beyond ASCII leaves the answer to the decoding.
//
// The bytes are looked through sixteen at a time for the two bytes of the
// literal that text holds least often (both cases of a letter when without
// case), at their distance apart; only where both sit is the whole literal
// compared. The same pass notes bytes beyond ASCII.
class MivLiteralScanner
{
public:
    enum class Verdict {
        // The text is not in the bytes: no match.
        Absent,
        // The text is in the bytes, and every byte so far was ASCII: the
        // decoded text holds it too.
        Found,
        // Only decoding can tell.
        Undecided,
    };

    MivLiteralScanner(QByteArray literal, bool caseInsensitive);

    // Whether bytes can decide for this text in this encoding (a settings
    // encoding number): the text is ASCII and not empty, and the encoding
    // keeps ASCII as itself.
    static bool canScan(const QString& text, quint64 encoding);

    // The next block; true once the verdict is known (the rest of the file
    // need not be read).
    bool feed(const char* data, qsizetype size);
    // The verdict after the last block.
    Verdict verdict() const { return m_verdict; }
    void reset();

private:
    // What a pass over bytes saw.
    struct Scan
    {
        bool found = false;
        bool highByte = false;
    };
    // Whether the literal starts somewhere in [data, data + size) and ends
    // inside it, and whether a byte beyond ASCII came before the answer.
    // Without case the pass ends at the first such byte; with case it ends
    // at the literal.
    Scan scan(const unsigned char* data, qsizetype size) const;
    bool matchesAt(const unsigned char* at) const;

    QByteArray m_literal; // folded when without case
    bool m_caseInsensitive;
    std::array<unsigned char, 256> m_fold{};
    // The two rarest bytes of the literal: where they are in it, and each
    // in both cases (the same twice with case, or for a byte that is no
    // letter).
    qsizetype m_rareAt[2] = {0, 0};
    unsigned char m_rare[2][2] = {{0, 0}, {0, 0}};
    // The last bytes of the blocks so far, for a literal cut at a border.
    QByteArray m_tail;
    bool m_sawHighByte = false;
    Verdict m_verdict = Verdict::Absent;
    bool m_decided = false;
};
