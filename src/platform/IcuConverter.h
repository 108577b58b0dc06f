#pragma once

#include <unicode/ucnv.h>

#include <memory>

namespace plat {

struct TextEncodingInfo;

// ICU converters set up one way for every conversion of this layer, whole
// texts and pieces alike, so that the same bytes give the same text however
// they arrive. Internal to the platform layer.
struct IcuConverterCloser
{
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using IcuConverterPtr = std::unique_ptr<UConverter, IcuConverterCloser>;

// Stops at the first byte or character it cannot convert instead of
// substituting, so that callers learn that text would be lost. Null when
// ICU does not convert the encoding.
IcuConverterPtr openStrictIcuConverter(const TextEncodingInfo& info);
// Puts U+FFFD where bytes do not decode and the encoding's substitute
// where a character cannot be encoded. Null when ICU does not convert the
// encoding.
IcuConverterPtr openLossyIcuConverter(const TextEncodingInfo& info);

} // namespace plat
