#pragma once

#include <QString>

namespace plat {

// A base folder of the XDG rules: the variable's value ("XDG_DATA_HOME"),
// or the fallback under the home folder (".local/share") when it is unset
// or relative, which the rules say to ignore. Any thread.
QString xdgBaseFolder(const char* variable, const char* fallback);

} // namespace plat
