#include "FileData/MivImageUtils.h"

#include "FileData/MivFileIconResolver.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivIconDescriptor.h"
#include "platform/PathString.h"
#include "platform/NoDestructor.h"

#include <QHash>
#include <QSet>

namespace {

// The system's icon names that the program asks for, and the freedesktop
// theme names that stand for them here.
const QHash<QString, QString>& systemIconNames()
{
    static const plat::NoDestructor<QHash<QString, QString>> table(QHash<QString, QString>{
        {QStringLiteral("NotLoaded"), QStringLiteral("image-loading")},
        {QStringLiteral("GenericDocumentIcon"), QStringLiteral("text-x-generic")},
        {QStringLiteral("GenericFolderIcon"), QStringLiteral("folder")},
        {QStringLiteral("AliasBadgeIcon"), QStringLiteral("emblem-symbolic-link")},
        {QStringLiteral("GenericNetworkIcon"), QStringLiteral("network-workgroup")},
        {QStringLiteral("GenericFileServerIcon"), QStringLiteral("network-server")},
    });
    return *table;
}

const QHash<QString, QString>& symbolNames()
{
    static const plat::NoDestructor<QHash<QString, QString>> table(QHash<QString, QString>{
        {QStringLiteral("arrowshape.up.fill"), QStringLiteral("go-up")},
        {QStringLiteral("arrowshape.turn.up.left.fill"), QStringLiteral("go-up")},
        // The preference panes' toolbar items.
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("display"), QStringLiteral("preferences-desktop-display")},
        {QStringLiteral("paintpalette"), QStringLiteral("preferences-desktop-theme")},
        {QStringLiteral("text.cursor"), QStringLiteral("accessories-text-editor")},
        {QStringLiteral("wrench"), QStringLiteral("applications-engineering")},
        {QStringLiteral("command.circle"), QStringLiteral("preferences-desktop-keyboard-shortcuts")},
        // The viewer's toolbar. The theme here ships these as symbolic icons
        // only; the plain name is tried next.
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find-symbolic")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("go-down-symbolic")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save-symbolic")},
        {QStringLiteral("square.and.arrow.down.on.square"), QStringLiteral("document-save-as-symbolic")},
        {QStringLiteral("text.append"), QStringLiteral("format-justify-fill-symbolic")},
        {QStringLiteral("list.number"), QStringLiteral("view-list-ordered-symbolic")},
    });
    return *table;
}

// Symbols whose images the program ships too, for desktops whose theme
// lacks them: resources/images/SYMBOL.svg.
bool hasFallbackImage(const QString& symbol)
{
    static const plat::NoDestructor<QSet<QString>> names(QSet<QString>{
        QStringLiteral("magnifyingglass"),
        QStringLiteral("plus.magnifyingglass"),
        QStringLiteral("square.and.arrow.down"),
        QStringLiteral("square.and.arrow.down.on.square"),
        QStringLiteral("text.append"),
        QStringLiteral("list.number"),
    });
    return names->contains(symbol);
}

} // namespace

MivIconDescriptorPtr MivImageUtils::sysIconNamed(const QString& name)
{
    const auto it = systemIconNames().constFind(name);
    if (it == systemIconNames().constEnd())
        return nullptr;
    return MivIconDescriptor::make(it.value());
}

MivIconDescriptorPtr MivImageUtils::symbolNamed(const QString& name)
{
    const auto it = symbolNames().constFind(name);
    if (it == symbolNames().constEnd())
        return nullptr;
    const QString& theme = it.value();
    const bool symbolic = theme.endsWith(QLatin1String("-symbolic"));
    if (!symbolic && !hasFallbackImage(name))
        return MivIconDescriptor::make(theme);
    auto made = std::make_shared<MivIconDescriptor>(theme);
    if (symbolic)
        made->setFallbackThemeNames({theme.chopped(int(qstrlen("-symbolic")))});
    if (hasFallbackImage(name))
        made->setFallbackResourceName(name);
    return made;
}

MivIconDescriptorPtr MivImageUtils::templateIconNamed(const QString& name, QSizeF size, bool system)
{
    std::shared_ptr<MivIconDescriptor> made;
    if (system) {
        MivIconDescriptorPtr found = sysIconNamed(name);
        if (!found)
            found = symbolNamed(name);
        if (!found)
            return nullptr;
        made = std::make_shared<MivIconDescriptor>(*found);
    } else {
        QString resource = name;
        if (!MivFileUtils::resolveExtension(name).isEmpty())
            resource = plat::PathString::deletingPathExtension(name);
        made = std::make_shared<MivIconDescriptor>();
        made->setResourceName(resource);
    }
    // QSizeF() is (-1, -1): no size was given, as with (0, 0).
    if (size.isValid() && !size.isNull())
        made->setSize(size);
    made->setTemplate(true);
    return made;
}

MivIconDescriptorPtr MivImageUtils::iconForFileType(const QString& extension)
{
    if (extension.isEmpty())
        return nullptr;
    // A listing asks for its entries one after another, and most share a few
    // extensions: the answer for one never changes in a process (the type
    // table and its icons are made once), so each thread keeps its last.
    // (One thread-local object: each is looked up on its own.)
    struct LastAsked
    {
        QString extension;
        MivIconDescriptorPtr icon;
    };
    thread_local LastAsked last;
    if (extension == last.extension)
        return last.icon;
    // One descriptor per MIME type, so "pdf" and "PDF" share theirs too.
    MivIconDescriptorPtr icon = MivFileIconResolver::iconForFileName(QStringLiteral("x.") + extension);
    last.extension = extension;
    last.icon = icon;
    return icon;
}
