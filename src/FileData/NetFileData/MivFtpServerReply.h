#pragma once

#include <QByteArray>
#include <QString>

// The server's own words for a request that failed. libcurl keeps only the
// code of the reply that stopped a request, and its error text is its own
// ("Server denied you to change to the given directory"); the reply lines
// pass the debug callback on the thread that performs the request, which is
// the thread that then builds the error (MivFtpConnection::perform runs each
// request to its end on the caller's thread). So the last refusal is kept
// per thread and forgotten when the next request begins.
class MivFtpServerReply
{
public:
    // The longest reply text shown; a longer one is cut with "…".
    static constexpr qsizetype kMaxShownLength = 200;

    // A request begins on this thread: earlier replies are not its own.
    static void clear();
    // One chunk of reply bytes as libcurl hands it over (one line, usually
    // with its CR LF), read in the server's encoding.
    static void add(const QByteArray& bytes, quint64 encoding);
    // The last refusal (a reply of code 4xx or 5xx) of the current request,
    // made safe to show; empty when there was none. A refusal of several
    // lines ("550-First" … "550 Last") is kept whole, its lines joined by
    // blanks: the first usually says why.
    static QString lastRefusal();

    // A refusal line as it may be shown: control and formatting characters
    // (line breaks, bidirectional overrides) replaced, blanks at the ends
    // trimmed, at most kMaxShownLength characters. A line that is no final
    // refusal ("550-…", "226 …", text without a code) gives an empty text.
    static QString refusalText(const QString& line);
};
