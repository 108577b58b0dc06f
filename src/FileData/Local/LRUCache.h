#pragma once

#include "platform/Mutex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>

#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// A thread-safe cache of at most `capacity` entries under byte-string keys
// that drops the least recently used one when an insert overflows it.
//
// Every entry sits in a doubly linked recency list (root: most recently used,
// tail: least) and in a chained hash table, so every operation is one table
// access and a few link changes; nothing scans the list.
//
// One mutex serialises every access. Inserts and clears take effect before
// they return, so a lookup made after an insert (from any thread that saw the
// insert return) finds the entry. Keys are hashed before the lock is taken,
// so no lookup hashes a key while other threads wait (a listing looks up
// every entry it makes).
//
// An entry is one allocation: its links, hash and value with the key's
// bytes right behind them. The item cache holds one entry per listed file,
// and a map node plus a key string of its own cost twice as much. Keys are
// paths: the part up to a key's last "/" (its folder) is kept once and
// shared by the entries of that folder, so an entry stores only its name.
//
// Value must be nullable (a smart pointer): a default-constructed Value
// answers "nothing", and null values are never stored.
template <class Value>
class LRUCache
{
public:
    // The table is sized for the whole capacity (a filling cache never
    // re-hashes) but made on the first insert: the item cache's 64 stripes
    // hold 1 MiB of empty tables, which a start on a small folder never needs.
    explicit LRUCache(std::size_t capacity) : _capacity(capacity) {}
    ~LRUCache()
    {
        destroyChain(_rootNode);
        for (auto& [bytes, folder] : _folders)
            ::operator delete(folder);
    }
    LRUCache(const LRUCache&) = delete;
    LRUCache& operator=(const LRUCache&) = delete;

    // The hash this cache files a key under.
    static std::size_t hashOf(QByteArrayView key) { return std::size_t(qHashBits(key.data(), std::size_t(key.size()), 0)); }

    // The value under the key, or nothing; a hit becomes the most recently used.
    Value objectForKey(QByteArrayView key) { return objectForKey(key, hashOf(key)); }
    // The same with the key's hash already at hand (hashOf(key)).
    Value objectForKey(QByteArrayView key, std::size_t hash)
    {
        plat::MutexLock lock(_mutex);
        Node* found = find(key, hash, nullptr);
        if (!found)
            return Value();
        moveToFront(found);
        return found->value;
    }

    // Inserts the entry as the most recently used. A key that is already
    // there keeps the value stored first and only becomes the most recently
    // used. Evicts the least recently used entry when over capacity.
    void setObject(Value value, QByteArrayView key) { setObject(std::move(value), key, hashOf(key)); }
    void setObject(Value value, QByteArrayView key, std::size_t hash)
    {
        if (!value)
            return;
        // Made before the lock: an insert is the common case of a listing.
        const qsizetype folderLength = key.lastIndexOf('/') + 1;
        Node* made = Node::make(std::move(value), key.sliced(folderLength), hash);
        Node* released = nullptr;  // destroyed after the lock: a value's destructor may call back in
        {
            plat::MutexLock lock(_mutex);
            if (Node* present = find(key, hash, nullptr)) {
                moveToFront(present);
                released = made;
            } else {
                made->folder = folderLength > 0 ? holdFolder(key.first(folderLength)) : nullptr;
                if (_buckets.empty())
                    _buckets.assign(bucketCount(_capacity), nullptr);
                Node*& bucket = _buckets[hash & (_buckets.size() - 1)];
                made->chain = bucket;
                bucket = made;
                ++_size;
                moveToFront(made);
                if (_size > _capacity && _tailNode) {
                    released = _tailNode;
                    unlink(released);
                    unfile(released);
                    releaseFolder(released);
                    --_size;
                }
            }
        }
        Node::destroy(released);
    }

    // Removes the entry; answers its value, or nothing.
    Value removeObjectForKey(QByteArrayView key) { return removeObjectForKey(key, hashOf(key)); }
    Value removeObjectForKey(QByteArrayView key, std::size_t hash)
    {
        Node* removed = nullptr;
        {
            plat::MutexLock lock(_mutex);
            Node** link = nullptr;
            removed = find(key, hash, &link);
            if (!removed)
                return Value();
            *link = removed->chain;
            unlink(removed);
            releaseFolder(removed);
            --_size;
        }
        Value value = std::move(removed->value);
        Node::destroy(removed);
        return value;
    }

    void removeAllObjects()
    {
        Node* released = nullptr;
        {
            plat::MutexLock lock(_mutex);
            released = _rootNode;
            std::fill(_buckets.begin(), _buckets.end(), nullptr);
            _rootNode = nullptr;
            _tailNode = nullptr;
            _size = 0;
            for (Node* node = released; node; node = node->older)
                node->folder = nullptr;
            for (auto& [bytes, folder] : _folders)
                ::operator delete(folder);
            _folders.clear();
            _lastFolder = nullptr;
        }
        destroyChain(released);
    }

    std::size_t capacity() const { return _capacity; }
    // What one entry asks of the allocator for a key whose last part (after
    // its last "/") has that many bytes (for memory benchmarks).
    static constexpr std::size_t entryBytes(std::size_t lastPartBytes) { return sizeof(Node) + lastPartBytes; }
    // The bucket table of a cache of that capacity, made whole on its first insert.
    static constexpr std::size_t tableBytes(std::size_t capacity) { return bucketCount(capacity) * sizeof(Node*); }
    std::size_t size() const
    {
        plat::MutexLock lock(_mutex);
        return _size;
    }

    // The keys from the most to the least recently used (for tests and
    // diagnostics; walks the whole list).
    std::vector<QByteArray> keysByRecency() const
    {
        plat::MutexLock lock(_mutex);
        std::vector<QByteArray> keys;
        keys.reserve(_size);
        for (const Node* node = _rootNode; node; node = node->older) {
            QByteArray key;
            if (node->folder)
                key.append(node->folder->bytes(), qsizetype(node->folder->length));
            key.append(node->keyBytes(), qsizetype(node->length));
            keys.push_back(std::move(key));
        }
        return keys;
    }

private:
    // Half as many buckets as entries (rounded up to a power of two): a
    // full cache has one or two entries a bucket, a quick hash test each,
    // and the item cache's 64 stripes hold 1 MiB of tables instead of 2
    // (10 bytes a row of a 100,000-file listing).
    static constexpr std::size_t bucketCount(std::size_t capacity)
    {
        return std::bit_ceil(std::max<std::size_t>(capacity / 2, 8));
    }

    // The folder part of keys, with the bytes behind it; counted by the
    // entries that share it (under the lock).
    struct Folder
    {
        quint32 entries;
        quint32 length;

        const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
        QByteArrayView view() const { return {bytes(), qsizetype(length)}; }
    };

    struct Node
    {
        Node* chain = nullptr;  // the next in its bucket
        Node* newer = nullptr;  // the next more recently used
        Node* older = nullptr;  // the next less recently used
        Value value;
        quint32 hash;           // the low half of the key's hash: enough for the bucket and a quick test
        quint32 length;         // of the key's own part, behind the node
        Folder* folder;         // the key's folder part, or null

        const char* keyBytes() const { return reinterpret_cast<const char*>(this + 1); }

        static Node* make(Value value, QByteArrayView name, std::size_t hash)
        {
            void* memory = ::operator new(sizeof(Node) + std::size_t(name.size()));
            Node* node = new (memory)
                Node{nullptr, nullptr, nullptr, std::move(value), quint32(hash), quint32(name.size()), nullptr};
            if (!name.isEmpty())
                // The key's bytes live past the node, in the same allocation.
                std::memcpy(static_cast<void*>(node + 1), name.data(), std::size_t(name.size()));
            return node;
        }
        static void destroy(Node* node)
        {
            if (!node)
                return;
            node->~Node();
            ::operator delete(node);
        }
        bool holds(QByteArrayView key, std::size_t keyHash) const
        {
            if (hash != quint32(keyHash))
                return false;
            const qsizetype folderLength = folder ? qsizetype(folder->length) : 0;
            return folderLength + qsizetype(length) == key.size() && key.first(folderLength) == (folder ? folder->view() : QByteArrayView())
                   && (length == 0 || std::memcmp(keyBytes(), key.data() + folderLength, length) == 0);
        }
    };

    // The stored folder part equal to `bytes`, made when there is none; one
    // entry more shares it. A listing inserts one folder's entries in a row,
    // so the last one asked for is tried first.
    Folder* holdFolder(QByteArrayView bytes) MIV_REQUIRES(_mutex)
    {
        Folder* folder = _lastFolder && _lastFolder->view() == bytes ? _lastFolder : nullptr;
        if (!folder) {
            const auto found = _folders.find(std::string_view(bytes.data(), std::size_t(bytes.size())));
            if (found != _folders.end()) {
                folder = found->second;
            } else {
                void* memory = ::operator new(sizeof(Folder) + std::size_t(bytes.size()));
                folder = new (memory) Folder{0, quint32(bytes.size())};
                std::memcpy(static_cast<void*>(folder + 1), bytes.data(), std::size_t(bytes.size()));
                _folders.emplace(std::string_view(folder->bytes(), folder->length), folder);
            }
        }
        ++folder->entries;
        _lastFolder = folder;
        return folder;
    }

    // Under the lock: the node no longer shares its folder part.
    void releaseFolder(Node* node) MIV_REQUIRES(_mutex)
    {
        Folder* folder = node->folder;
        node->folder = nullptr;
        if (!folder || --folder->entries > 0)
            return;
        _folders.erase(std::string_view(folder->bytes(), folder->length));
        if (_lastFolder == folder)
            _lastFolder = nullptr;
        ::operator delete(folder);
    }

    // The node under the key; with `link`, also the pointer that leads to it
    // in its bucket.
    Node* find(QByteArrayView key, std::size_t hash, Node*** link) MIV_REQUIRES(_mutex)
    {
        if (_buckets.empty())
            return nullptr;
        Node** at = &_buckets[hash & (_buckets.size() - 1)];
        for (; *at; at = &(*at)->chain) {
            if ((*at)->holds(key, hash)) {
                if (link)
                    *link = at;
                return *at;
            }
        }
        return nullptr;
    }

    // Takes the node out of its bucket.
    void unfile(Node* node) MIV_REQUIRES(_mutex)
    {
        for (Node** at = &_buckets[node->hash & (_buckets.size() - 1)]; *at; at = &(*at)->chain) {
            if (*at == node) {
                *at = node->chain;
                return;
            }
        }
    }

    // Takes the node out of the list, moving root and tail to its neighbours.
    void unlink(Node* node) MIV_REQUIRES(_mutex)
    {
        if (node->newer)
            node->newer->older = node->older;
        if (node->older)
            node->older->newer = node->newer;
        if (_rootNode == node)
            _rootNode = node->older;
        if (_tailNode == node)
            _tailNode = node->newer;
        node->newer = nullptr;
        node->older = nullptr;
    }

    void moveToFront(Node* node) MIV_REQUIRES(_mutex)
    {
        if (_rootNode == node)
            return;
        unlink(node);
        node->older = _rootNode;
        if (_rootNode)
            _rootNode->newer = node;
        _rootNode = node;
        if (!_tailNode)
            _tailNode = node;
    }

    static void destroyChain(Node* node)
    {
        while (node) {
            Node* next = node->older;
            Node::destroy(node);
            node = next;
        }
    }

    const std::size_t _capacity;
    mutable plat::Mutex _mutex;
    // A power of two, sized for the capacity up front (bucketCount):
    // growing would touch every entry while a listing's workers wait on the
    // lock.
    std::vector<Node*> _buckets MIV_GUARDED_BY(_mutex);
    Node* _rootNode MIV_GUARDED_BY(_mutex) = nullptr;
    Node* _tailNode MIV_GUARDED_BY(_mutex) = nullptr;
    std::size_t _size MIV_GUARDED_BY(_mutex) = 0;
    std::unordered_map<std::string_view, Folder*> _folders MIV_GUARDED_BY(_mutex);
    Folder* _lastFolder MIV_GUARDED_BY(_mutex) = nullptr;
};
