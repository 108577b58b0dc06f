/*
 * Supplies the shared icon descriptors for files, folders and icons that are not loaded yet, and
 * one fixed sort criterion. Each is built on first use and handed out by reference afterwards, so
 * callers can compare descriptor pointers to recognise a placeholder.
 */
#include "FileData/MivFileUtils.h"

#include "FileData/MivIconDescriptor.h"
#include "FileData/MivImageUtils.h"
#include "platform/NoDestructor.h"

namespace {

struct SharedIcons
{
    MivIconDescriptorPtr notLoaded;
    MivIconDescriptorPtr file;
    MivIconDescriptorPtr defaultFolder;
    MivIconDescriptorPtr folder;
};

const SharedIcons& sharedIcons()
{
    // The lambda runs once, under the language's guard for local statics, so threads racing here
    // on first use all get the same four pointers.
    static const plat::NoDestructor<SharedIcons> icons([] {
        SharedIcons made;
        made.notLoaded = MivImageUtils::sysIconNamed(QStringLiteral("NotLoaded"));
        made.file = MivImageUtils::sysIconNamed(QStringLiteral("GenericDocumentIcon"));
        // Asked twice on purpose: two objects, so one can be told from the other.
        made.defaultFolder = MivImageUtils::sysIconNamed(QStringLiteral("GenericFolderIcon"));
        made.folder = MivImageUtils::sysIconNamed(QStringLiteral("GenericFolderIcon"));
        return made;
    }());
    return *icons;
}

} // namespace

// MivIconLoader compares an item's icon with this pointer to decide whether loading succeeded, so
// it has to stay the same object.
const MivIconDescriptorPtr& MivFileUtils::notLoadedImage() { return sharedIcons().notLoaded; }
const MivIconDescriptorPtr& MivFileUtils::fileIconImage() { return sharedIcons().file; }
const MivIconDescriptorPtr& MivFileUtils::defaultFolderIconImage() { return sharedIcons().defaultFolder; }
const MivIconDescriptorPtr& MivFileUtils::folderIconImage() { return sharedIcons().folder; }

const plat::SortCriterion& MivFileUtils::virtualSortCriterion()
{
    static const plat::NoDestructor<plat::SortCriterion> descriptor(
        plat::SortCriterion{QStringLiteral("##virt##"), true});
    return *descriptor;
}
