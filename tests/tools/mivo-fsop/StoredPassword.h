#pragma once

#include <QUrl>

// The URL with the password the keyring holds for it, or for the nearest
// folder above it, when the URL names a user but no password; the URL as it
// is otherwise.
QUrl urlWithStoredPassword(const QUrl& url);
