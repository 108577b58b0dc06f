#pragma once

#include <QString>

#include <memory>

// One line of a command's progress: what the client did (an action type,
// Subversion's notification numbering; 0 also marks the program's error
// records) and the texts a progress list shows.
class ISvnNotification
{
public:
    virtual ~ISvnNotification() = default;

    virtual int actionType() const = 0;
    // The line as the client reported it.
    virtual QString shortMessage() const = 0;
    // The action as a word ("Added", "Updated") and what it acted on.
    virtual QString actionData() const = 0;
    virtual QString messageData() const = 0;
    virtual QString path() const = 0;
};

using ISvnNotificationPtr = std::shared_ptr<ISvnNotification>;
