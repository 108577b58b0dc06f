#pragma once

namespace plat {

// Sets libcurl's process-wide state up the first time a handle is made, not
// at start: that set-up brings up the TLS library (its configuration, its
// providers and their tables), a cost a run that never reaches a server
// should not pay. The libcurl in use is built thread-safe, so this may run
// on any thread; every later call returns at once.
void ensureCurlReady();

} // namespace plat
