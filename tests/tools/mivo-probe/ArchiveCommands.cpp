#include "ArchiveCommands.h"

#include "mivo-fsop/ToolOutput.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/plugins/MivPluginSource.h"
#include "app/settings/MivContext.h"
#include "platform/Error.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/archives/ManifestArchivePlugin.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

bool g_testFormat = false;

void setUpPlugins()
{
    if (g_testFormat) {
        mivtest::ManifestArchivePlugin::registerWithSettings();
        return;
    }
    MivPluginSource::registerWithSettings();
    MivContext::context()->plugins();
}

QString argument(const char* text) { return plat::Path::fromNative(QByteArray(text)); }

QString absolutePath(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer))
        return path;
    return plat::PathString::appendingPathComponent(plat::Path::fromNative(QByteArray(buffer)), path);
}

QString field(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\t'), QLatin1String("\\t"));
}

// The archive's root for a file: the first archive plug-in that enters it.
MivFileDataPtr enter(const QString& path)
{
    const MivFileDataPtr file = MivFileDataManager::makeInstanceForString(absolutePath(path), true);
    if (!file || !file->exists())
        return nullptr;
    for (const auto& plugin : MivContext::context()->plugins()) {
        if (const auto archive = std::dynamic_pointer_cast<IMivArchivePlugin>(plugin)) {
            if (MivFileDataPtr root = archive->goInside(file))
                return root;
        }
    }
    return nullptr;
}

int keyCommand(const QString& key)
{
    const MivFileDataPtr item = MivFileDataManager::makeInstanceForString(key, true);
    if (!item) {
        fsop::print(QStringLiteral("nil"));
        return 0;
    }
    fsop::print(QStringLiteral("%1\t%2").arg(field(item->pathKey())).arg(item->exists() ? 1 : 0));
    item->close();
    return 0;
}

int listCommand(const QString& target, bool hidden)
{
    const MivFileDataPtr folder = target.contains(QLatin1String(":/")) && !target.startsWith(QLatin1Char('/'))
                                      ? MivFileDataManager::makeInstanceForString(target, true)
                                      : enter(target);
    if (!folder)
        return fsop::fail(QStringLiteral("no archive at %1").arg(target));
    plat::Error error;
    QList<MivFileDataPtr> children = folder->listElements(hidden, nullptr, &error);
    if (error)
        return fsop::fail(error.localizedDescription());
    std::sort(children.begin(), children.end(),
              [](const MivFileDataPtr& a, const MivFileDataPtr& b) { return a->name() < b->name(); });
    for (const MivFileDataPtr& child : children) {
        const QString kind = child->link()     ? QStringLiteral("l")
                             : child->folder() ? QStringLiteral("d")
                                               : QStringLiteral("f");
        const qint64 size = child->folder() ? 0 : std::max<qint64>(child->size(), 0);
        fsop::print(QStringLiteral("%1\t%2\t%3\t%4")
                        .arg(field(child->name()), kind)
                        .arg(size)
                        .arg(QString::number(child->posix().value_or(0), 8)));
    }
    folder->close();
    return 0;
}

} // namespace

void takeTestFormatOption(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--test-format") == 0)
            g_testFormat = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}

int archiveCommand(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    if (std::strcmp(argv[1], "archive-key") == 0) {
        if (argc != 3) {
            std::fputs("usage: mivo-probe [--test-format] archive-key KEY\n", stderr);
            return 2;
        }
        setUpPlugins();
        return keyCommand(argument(argv[2]));
    }
    if (std::strcmp(argv[1], "archive-ls") == 0) {
        const bool hidden = argc == 4 && std::strcmp(argv[3], "--hidden") == 0;
        if (argc != 3 && !hidden) {
            std::fputs("usage: mivo-probe [--test-format] archive-ls KEY_OR_PATH [--hidden]\n", stderr);
            return 2;
        }
        setUpPlugins();
        return listCommand(argument(argv[2]), hidden);
    }
    return -1;
}
