#pragma once

namespace mivtest {

// Makes every error shown to the user a failure of the running test. The
// fixture puts the presentation handler back in its TearDown.
void failOnShownErrors();

} // namespace mivtest
