#pragma once

#include <QString>

// A settings file that was there at start-up but could not be used (not
// readable, not decodable, or no file at all): the program runs on defaults
// for it and tells the user once. Recorded by the settings, shown by the
// application shell.
struct MivSettingsProblem
{
    // The file where the program looks for the settings.
    QString path;
    // Where the broken copy was moved; null when it was left where it is.
    QString keptAt;
    // Why it could not be used, as the error described it.
    QString reason;

    // The broken file is still in place, so nothing of this session may be
    // written over it.
    bool savingOff() const { return keptAt.isNull(); }

    // One paragraph for the user: the file, where its copy is, and whether
    // anything will be saved.
    QString description() const;

    bool operator==(const MivSettingsProblem& other) const = default;
};
