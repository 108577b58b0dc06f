#include "StoredPassword.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/keyring/Keyring.h"

#include <QString>

QUrl urlWithStoredPassword(const QUrl& url)
{
    if (!UrlParameters::passwordByReplacingPercentEscapes(url).isEmpty() || url.userName().isEmpty())
        return url;
    // The password stored for the URL, else for the nearest folder above it
    // (a server is usually stored by its root).
    QUrl lookup(url);
    for (;;) {
        const QString stored =
            UrlParameters::passwordByReplacingPercentEscapes(Keyring::sharedKeyring()->URLWithPasswordForURL(lookup));
        if (!stored.isEmpty())
            return UrlParameters::URLByAddingPassword(url, stored);
        QString path = lookup.path(QUrl::FullyEncoded);
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (path.isEmpty())
            return url;
        lookup.setPath(path.left(path.lastIndexOf(QLatin1Char('/')) + 1), QUrl::TolerantMode);
    }
}
