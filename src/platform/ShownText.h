#pragma once

namespace plat {

// Whether a character a peer sent (a server's reply, a log of its
// conversation) must not be shown as it is: controls, bidirectional
// overrides and zero-width characters, line and paragraph separators, lone
// surrogate halves and characters not assigned yet would break, reorder or
// hide the text around them. Callers replace or escape it, each as suits
// what it shows.
bool hidesShownText(char32_t c);

} // namespace plat
