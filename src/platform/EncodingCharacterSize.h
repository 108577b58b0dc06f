#pragma once

#include <QtGlobal>

namespace plat {

// The most bytes one character takes in the encoding (1 for the single-byte
// encodings, 3 for UTF-8 as ICU counts); 0 for an encoding that is not
// converted here. Readers that cut a text's bytes into pieces ask it whether
// any byte may start a character.
int maxBytesPerCharacter(quint64 encoding);

} // namespace plat
