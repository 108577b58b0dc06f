#pragma once

#include <QString>

#include <string>
#include <vector>

namespace mivtest {

// A chain of folders deeper than PATH_MAX, for the walks that must never
// name a whole path. It is made and described through descriptors only (a
// path to its bottom would be refused by the kernel), one name at a time,
// holding one descriptor.
class DeepTree
{
public:
    // 2,100 levels: paths of some 10,000 bytes, well past PATH_MAX.
    static constexpr int kDepth = 2100;

    DeepTree() = delete;

    // Makes the folder name inside parent, holding depth folders one in
    // another. Every hundredth level also holds a file, a second name of it,
    // a relative link to it, a dangling link and a link to the folder above;
    // one folder near the bottom is read-only, and the bottom holds a file.
    // Answers the bytes of the regular files, counted for every name, as
    // folder sizes count them; -1 when the tree could not be made.
    static qint64 make(const QString& parent, const QString& name, int depth = kDepth);

    // One line per entry below the folder, depth first and names sorted at
    // every level: its depth, name, type, permissions and modification time,
    // and a link's text or a file's link count and digest. Two trees alike
    // in all of that give the same lines; folder sizes, which differ between
    // file systems, are left out. Empty when the folder cannot be read.
    static std::vector<std::string> describe(const QString& folder);

    // The first line where two descriptions differ, for a failure message
    // (the lines carry no paths, so it stays short).
    static std::string firstDifference(const std::vector<std::string>& expected,
                                       const std::vector<std::string>& actual);
};

} // namespace mivtest
