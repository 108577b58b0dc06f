#include "platform/XdgBaseFolder.h"

#include "platform/Path.h"
#include "platform/PathString.h"

namespace plat {

QString xdgBaseFolder(const char* variable, const char* fallback)
{
    const QByteArray value = qgetenv(variable);
    if (value.startsWith('/'))
        return Path::fromNative(value.constData());
    return PathString::appendingPathComponent(PathString::homeDirectory(), QString::fromLatin1(fallback));
}

} // namespace plat
