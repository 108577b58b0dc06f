#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace plat {

class Error;

// Decodes bytes that arrive in pieces (a file read in blocks): a sequence
// cut off at the end of one piece is kept and completed by the next, so a
// piece boundary never splits a character. Strict decoding stops at the
// first malformed sequence and keeps failing; lossy decoding puts U+FFFD in
// its place and goes on. One decoder per stream, one thread at a time.
class TextDecoder
{
public:
    enum class Mode { Strict, Lossy };

    TextDecoder(quint64 encoding, Mode mode);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // False for an encoding that is not converted here.
    bool isValid() const;
    quint64 encoding() const { return m_encoding; }

    // The text of the piece, without an incomplete sequence at its end. A
    // null text and the error ("MivFileErrorDomain" 261, 264 for an
    // encoding not converted here) once strict decoding met bad input.
    QString decode(const char* data, qsizetype size, Error* error = nullptr);
    QString decode(const QByteArray& piece, Error* error = nullptr)
    {
        return decode(piece.constData(), piece.size(), error);
    }
    // Ends the input: a sequence left incomplete is an error in strict mode
    // and U+FFFD in lossy mode.
    QString finish(Error* error = nullptr);
    // Whether strict decoding met bad input (sticky until reset).
    bool hasError() const { return m_failed; }
    // Forgets the kept tail and the error: a new stream starts.
    void reset();

private:
    struct Converter;
    quint64 m_encoding;
    Mode m_mode;
    std::unique_ptr<Converter> m_converter;
    bool m_failed = false;
};

} // namespace plat
