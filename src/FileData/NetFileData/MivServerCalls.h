#pragma once

// The GUI thread never waits for a server: a request may take the network's
// time, or a question the GUI thread itself would have to show. Every
// network back-end (FTP, SFTP, WebDAV) notes its requests here. One made on
// the GUI thread is logged as an error naming the back-end and the
// operation, and counted, so that the rule can be held by tests in any
// build. Any thread.
class MivServerCalls
{
public:
    MivServerCalls() = delete;

    // A request to a server begins; answers whether it runs on the GUI
    // thread (and so was reported).
    static bool noteRequest(const char* backEnd, const char* operation);
    // Requests made on the GUI thread since the process started.
    static int madeOnGuiThread();
};
