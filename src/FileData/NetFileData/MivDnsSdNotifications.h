#pragma once

// Posted by the service browser on the GUI thread, object the browser (no
// user information), when its table of services changed: once per burst
// of reports, and at most once while one is still on its way. Panels that
// show the local-network root list it again.
inline constexpr const char* ksDnsSdChangedNotification = "DnsSdChangedNotification";
