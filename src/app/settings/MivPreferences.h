#pragma once

#include "app/settings/MivSettingsProblem.h"
#include "platform/Mutex.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The few values that live in the preferences rather than in the settings
// archive (recent quick-filter searches, …): one XML property list,
// $XDG_CONFIG_HOME/mivo/pl.olmi.Mivo.plist (MivSettingsLocations), read on first use and written
// whole (atomically) on every change. Values are texts, numbers, booleans
// and lists of texts. A file that is there but cannot be read is kept aside
// (or, when it cannot be moved, left alone and never written this session)
// and the values start from none. Lists of numbers (colours) are kept
// too. Any thread.
class MivPreferences
{
public:
    static MivPreferences& sharedInstance();

    QVariant objectForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;
    void setObject(const QVariant& value, const QString& forKey);
    void removeObjectForKey(const QString& key);
    // The registration domain: values that answer reads of keys the user
    // has not set, never written to the user's file. Later registrations
    // replace earlier ones key by key.
    void registerDefaults(const QVariantMap& defaults);

    static QString pathForDefaultsFile();
    // Reads the file when it was not read yet; what was wrong with it, if
    // anything, so start-up can tell the user.
    std::optional<MivSettingsProblem> loadProblem() const;
    // Forgets what was read, so the next access reads the file again.
    void resetForTesting();

private:
    MivPreferences() = default;
    void loadIfNeeded() const MIV_REQUIRES(_lock);
    void save() const MIV_REQUIRES(_lock);

    mutable plat::Mutex _lock;
    mutable bool _loaded MIV_GUARDED_BY(_lock) = false;
    mutable QVariantMap _values MIV_GUARDED_BY(_lock);
    QVariantMap _registered MIV_GUARDED_BY(_lock);
    mutable std::optional<MivSettingsProblem> _problem MIV_GUARDED_BY(_lock);
};
