#pragma once

#include "platform/KeyringFileFormat.h"
#include "platform/KeyringStore.h"

#include <QString>

#include <functional>
#include <vector>

namespace plat {

// The password store in a folder of the user's own: the folder 0700, its
// files 0600. "key" holds 32 random bytes, "items" every item sealed under
// that key (KeyringFileFormat), "lock" is what readers (shared) and writers
// (exclusive) flock, so processes and threads never see half a change and
// no change is lost. A write reads the file afresh under the lock, writes
// the whole new list to "items.new" (O_EXCL, O_NOFOLLOW), fsyncs it and
// renames it over "items", then fsyncs the folder.
//
// No file is followed through a symbolic link. A file that cannot be used
// (not a regular file, wrong header, failed tag, malformed list; a key file
// of the wrong size, or items without their key) is renamed to
// "<name>.unreadable-<UTC time>" and logged, and the store starts empty; a
// file that cannot be moved aside makes every write fail rather than be
// overwritten. A file that exists but cannot be read (permissions, I/O)
// fails the call with errSecIO and is left alone.
class KeyringFileStore : public KeyringStore
{
public:
    static constexpr const char* kItemsFileName = "items";
    static constexpr const char* kKeyFileName = "key";
    static constexpr const char* kLockFileName = "lock";
    static constexpr const char* kNewItemsFileName = "items.new";

    explicit KeyringFileStore(QString folder);

    // $XDG_DATA_HOME/mivo-keyring (by default ~/.local/share/mivo-keyring):
    // never inside the program's data folder, which settings export copies.
    static QString defaultFolder();

    qint32 findInternetPassword(const KeyringInternetKey& key, QByteArray* password) override;
    qint32 addInternetPassword(const KeyringInternetKey& key, const QByteArray& password) override;
    qint32 modifyInternetPassword(const KeyringInternetKey& key, const QByteArray& password) override;
    qint32 deleteInternetPassword(const KeyringInternetKey& key) override;

    qint32 findGenericPassword(const KeyringGenericKey& key, QByteArray* password) override;
    qint32 addGenericPassword(const KeyringGenericKey& key, const QByteArray& password) override;
    qint32 modifyGenericPassword(const KeyringGenericKey& key, const QByteArray& password) override;
    qint32 deleteGenericPassword(const KeyringGenericKey& key) override;

    QString location() const override { return m_folder; }

    // Every item, for moving them to another store; none when the folder
    // holds none.
    qint32 allItems(std::vector<KeyringRecord>* records);
    // Takes out the items that are still exactly these (one changed
    // meanwhile stays). A store left without items loses its item and key
    // files, so no secret stays behind.
    qint32 removeItems(const std::vector<KeyringRecord>& records);

    // Test seam: called before each step of a write; an errno fails the
    // write there, 0 lets it go on.
    enum class WriteStep {
        Write,
        Sync,
        Rename,
    };
    using FaultInjector = std::function<int(WriteStep step)>;
    static void setFaultInjector(FaultInjector injector);

private:
    using Records = std::vector<KeyringRecord>;
    // Finds and changes items; answers the status of the call. Set *changed
    // when the list must be written.
    using Change = std::function<qint32(Records& records, bool* changed)>;

    qint32 read(const std::function<qint32(const Records& records)>& look);
    // With dropWhenEmpty, a change that leaves no item removes the files
    // instead of writing an empty list.
    qint32 change(const Change& change, bool dropWhenEmpty = false);

    const QString m_folder;
};

} // namespace plat
