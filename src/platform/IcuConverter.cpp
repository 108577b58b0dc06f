#include "platform/IcuConverter.h"

#include "platform/TextEncoding.h"

#include <unicode/ucnv_err.h>

namespace plat {

namespace {

// ICU's own stopping callback lets default-ignorable characters (U+200B,
// U+FE0F, U+FFF0, ...) that the encoding lacks vanish without an error.
// This one leaves every error standing.
void stopAtEveryUnmappable(const void*, UConverterFromUnicodeArgs*, const UChar*, int32_t, UChar32,
                           UConverterCallbackReason, UErrorCode*)
{
}

IcuConverterPtr open(const TextEncodingInfo& info)
{
    if (info.icuName.isEmpty())
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    IcuConverterPtr converter(ucnv_open(info.icuName.toLatin1().constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

} // namespace

IcuConverterPtr openStrictIcuConverter(const TextEncodingInfo& info)
{
    IcuConverterPtr converter = open(info);
    if (!converter)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), stopAtEveryUnmappable, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

IcuConverterPtr openLossyIcuConverter(const TextEncodingInfo& info)
{
    IcuConverterPtr converter = open(info);
    if (!converter)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    // "?" rather than many code pages' control character SUB, where the
    // encoding writes "?" as one byte; the others keep their own. This also
    // makes bytes that do not decode U+FFFD in every encoding, where some
    // multi-byte tables would give SUB (U+001A), a character that text
    // searches and scanners take for a real one.
    UErrorCode substitution = U_ZERO_ERROR;
    ucnv_setSubstChars(converter.get(), "?", 1, &substitution);
    return converter;
}

} // namespace plat
