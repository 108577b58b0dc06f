#pragma once

namespace mivtest {

// Installs a listener that keeps the name of the test running and a SIGTERM
// handler that writes it to standard error before the signal ends the
// process: a whole binary that `timeout` stops then names the test it hung
// in, where gtest's brief output would name none. A crash (a fault, an
// abort) names its test the same way before it goes on to the handler
// that was there (the sanitizer's report) or ends the process.
void reportRunningTestOnTermination();

} // namespace mivtest
