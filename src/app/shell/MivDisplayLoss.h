#pragma once

// How the program ends when its display goes away.
//
// Qt's X11 platform ends the process itself when the connection to the X
// server breaks: it says "The X11 connection broke" and calls exit(1) from
// inside the event loop, whichever work the pools are doing. exit() then
// destroys static objects, Qt's own among them, under that work. What Qt
// says is the one sign before the exit, so its messages are watched for it:
// the exit then begins with the pools stopped and drained, and when work
// does not finish in time the process ends without the teardown. The
// settings file is written whole or not at all (its writes replace it), so
// it stays readable either way; the exit status stays 1.
//
// A display that cannot be reached while the application object is made
// ends the program with status 1 and Qt's message, rather than with Qt's
// abort.
class MivDisplayLoss
{
public:
    MivDisplayLoss() = delete;

    // Once, before the application object is made; Qt's own handling of its
    // messages (where they are printed) stays as it was.
    static void install();
    // Right after the application object was made.
    static void applicationMade();
};
