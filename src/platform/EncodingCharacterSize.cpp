#include "platform/EncodingCharacterSize.h"

#include "platform/IcuConverter.h"
#include "platform/TextEncoding.h"

namespace plat {

int maxBytesPerCharacter(quint64 encoding)
{
    // Its escapes are ASCII: "\u20AC" is one character of six bytes.
    if (encoding == TextEncoding::NonLossyASCII)
        return 6;
    const TextEncodingInfo* info = TextEncoding::find(encoding);
    const IcuConverterPtr converter = info ? openLossyIcuConverter(*info) : nullptr;
    return converter ? int(ucnv_getMaxCharSize(converter.get())) : 0;
}

} // namespace plat
