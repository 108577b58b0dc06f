#include "app/quickview/MivPdfModule.h"

#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/TrustedPlace.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

using RenderFirstPage = bool (*)(const QByteArray* data, int width, int height, QImage* image);

// The module's entry point, looked up once; null when it cannot be had.
RenderFirstPage loadEntryPoint()
{
    // Installed: below the library folder, relative to the program's folder
    // as the installation lays them out. In a build tree: where it was made.
    const QString program = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    const QString candidates[] = {program + QStringLiteral("/" MIVO_PDF_MODULE_FROM_BINDIR),
                                  QStringLiteral(MIVO_PDF_MODULE_BUILT)};
    QString tried;
    for (const QString& path : candidates) {
        // A program built in a shared folder (/tmp/build) would look beside
        // it, where anyone may make "lib": only code no one else may have
        // put there or changed is run.
        const plat::TrustedPlace::Walk walk = plat::TrustedPlace::walk(path);
        if (!walk.exists && walk.isTrusted())
            continue;
        if (!walk.isTrusted()) {
            tried = QStringLiteral("%1 is not loaded: %2")
                        .arg(path, walk.tooManyLinks() ? QStringLiteral("too many links") : walk.whyNot);
            MIV_LOG_WARN(QStringLiteral("The PDF renderer module %1").arg(tried));
            continue;
        }
        // Never closed: the renderer stays for the process's life.
        void* module = ::dlopen(plat::Path::toNative(walk.place).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            tried = QString::fromLocal8Bit(::dlerror());
            continue;
        }
        if (auto* entry = reinterpret_cast<RenderFirstPage>(::dlsym(module, "mivoRenderFirstPdfPage")))
            return entry;
        tried = QStringLiteral("%1 has no renderer").arg(path);
    }
    MIV_LOG_ERROR(QStringLiteral("PDF pages cannot be shown: no renderer module (%1)")
                      .arg(tried.isEmpty() ? QStringLiteral("none found") : tried));
    return nullptr;
}

} // namespace

std::optional<QImage> MivPdfModule::renderFirstPage(const QByteArray& data, QSize size)
{
    static const RenderFirstPage render = loadEntryPoint();
    QImage image;
    if (!render || !render(&data, size.width(), size.height(), &image))
        return std::nullopt;
    return image;
}
