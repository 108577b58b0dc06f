#pragma once

namespace mivtest {

// After each test, names on standard error the modal window a test left up.
// Such a window stays the application's modal widget for the tests that
// follow in the same process, which then fail far from their cause (an
// alert they wait for never comes up); the line names the cause.
void reportModalWindowsLeftUp();

} // namespace mivtest
