#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// What the program lends a client plug-in: child processes started and
// reaped the program's way (a plug-in never forks, never waits for SIGCHLD).
// Given to the plug-in's factory; it outlives every client.
class IMivSvnClientHost
{
public:
    // A started child. Its standard output and standard error are collected
    // apart, so warnings never mix into what a caller parses.
    class Child
    {
    public:
        virtual ~Child() = default;
        // Waits at most the time for the child to exit; answers whether it has.
        virtual bool waitForExit(int milliseconds) = 0;
        // Wait for the child to close them (normally at its exit).
        virtual QByteArray readAllOutput() = 0;
        virtual QByteArray readAllError() = 0;
        // The exit code; -1 when a signal ended the child.
        virtual int exitCode() const = 0;
        // Ends the child and whatever it started.
        virtual void terminate() = 0;
    };

    virtual ~IMivSvnClientHost() = default;

    // Starts the program (a name is looked up along PATH) with the
    // arguments; input, when not empty, is all the child reads on standard
    // input (secrets go this way, never as arguments). Null with the reason
    // when it cannot start.
    virtual std::unique_ptr<Child> start(const QString& program, const QStringList& arguments, const QByteArray& input,
                                         QString* error) = 0;
};
