#pragma once

#include <QStringList>
#include <Qt>

namespace mivtest {

// The application keeps the modifiers and mouse buttons of the last input it
// was given as held. Qt's simulated input leaves them so: the release of a
// modifier key still carries the modifier, a double click ends pressed, and a
// click whose press closes its widget sends no release. Puts them back to
// none, as releasing every key and button would; answers what was held.
QStringList releaseHeldInput();

// Holds modifier keys for its lifetime, as a hand on Shift would while a
// window opens.
class HeldModifiers
{
public:
    explicit HeldModifiers(Qt::KeyboardModifiers modifiers);
    ~HeldModifiers();
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;
};

} // namespace mivtest
