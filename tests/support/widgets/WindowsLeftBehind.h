#pragma once

namespace mivtest {

// Adds the application's own leftovers to the checks after each test
// (support/LeftBehindCheck.h): a modal window still up, a window still
// shown, a timer of the application's objects still running. A modal
// window stays the application's modal widget for the tests that follow,
// which then fail far from their cause (an alert they wait for never comes
// up); a shown window takes their focus and keys. Each is closed so that
// only the test that left it fails.
void checkWindowsLeftBehind();

} // namespace mivtest
