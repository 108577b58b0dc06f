#pragma once

#include "app/search/MivTagData.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The store of the user's tag definitions: an SQLite file of the program's
// own, "tags.sqlite" in the program folder, with the table
// ZSYDMANAGEDKEYVALUE whose row ZKEY = "FinderTagDict" holds, in
// ZPLISTDATAVALUE, a property list {"FinderTags": [{"n": name, "l":
// label}, ...]}. It is made, seeded with the seven colour tags, when there
// is none. The store comes from outside the program's control: whatever
// it holds, reading gives tags or none, never a failure of the caller.
class MivTagStore
{
public:
    // In the data folder; null when that is not the user's alone
    // (MivSettingsLocations::trustedDataFolder).
    static QString defaultPath();
    // The property-list bytes of the tag row; none when there is no file,
    // it or the way to it is not trusted (plat::TrustedPlace), it does not
    // open, or holds no such row.
    static std::optional<QByteArray> loadFromSQLLite(const QString& path);
    // The tags of the property list, in order; definitions without a name
    // are skipped, a missing label is -1. None for data that is no
    // property list or has no "FinderTags" array.
    static std::optional<QList<MivTagData>> parse(const QByteArray& data);
    // Makes the store at path with the colour tags when there is no file
    // there (complete or not at all); true when a store is there after.
    // False for no path.
    static bool seedIfMissing(const QString& path, plat::Error* error);

    // Red, Orange, Yellow, Green, Blue, Purple, Gray with their labels.
    static QList<MivTagData> colourTags();
    static QByteArray encode(const QList<MivTagData>& tags);
};
