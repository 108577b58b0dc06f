// A server's reply bytes, as libcurl hands them to the debug callback: what
// is kept for an error is empty or a refusal ("4xx"/"5xx", of one line or
// several), never longer than the limit, and holds no control or formatting
// character.
// The first byte picks the size of the chunks the rest arrives in and the
// encoding it is read in.

#include "FuzzSupport.h"

#include "FileData/NetFileData/MivFtpServerReply.h"
#include "platform/TextEncoding.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t chunk = size_t(data[0] & 0x3f) + 1;
    const quint64 encoding = (data[0] & 0x40) ? plat::TextEncoding::kUTF8 : plat::TextEncoding::kISOLatin1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    MivFtpServerReply::clear();
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(chunk))
        MivFtpServerReply::add(bytes.mid(at, qsizetype(chunk)), encoding);
    const QString kept = MivFtpServerReply::lastRefusal();
    if (kept.isEmpty())
        return 0;
    if (kept.size() > MivFtpServerReply::kMaxShownLength + 1)
        fuzz::fail("a refusal is kept within its length", {std::to_string(kept.size())});
    if (kept.at(0) != QLatin1Char('4') && kept.at(0) != QLatin1Char('5'))
        fuzz::fail("only a refusal is kept", {fuzz::show(kept)});
    for (const QChar c : kept) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            fuzz::fail("no control or formatting character is kept", {fuzz::show(kept)});
    }
    if (MivFtpServerReply::refusalText(kept) != kept)
        fuzz::fail("a kept refusal is as it would be shown", {fuzz::show(kept)});
    return 0;
}
