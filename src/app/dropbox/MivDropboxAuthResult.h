#pragma once

#include <QString>

// How an authorisation ended, as the redirect told it.
struct MivDropboxAuthResult
{
    enum class Kind { Success, Cancel, Error };

    Kind kind = Kind::Error;
    // For an error: what went wrong, for the log and the preferences.
    QString description;

    static MivDropboxAuthResult success() { return {Kind::Success, QString()}; }
    static MivDropboxAuthResult cancel() { return {Kind::Cancel, QString()}; }
    static MivDropboxAuthResult error(const QString& description) { return {Kind::Error, description}; }
};
