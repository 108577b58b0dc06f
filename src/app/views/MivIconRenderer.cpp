/*
 * Finds, composes and caches icon images in two layers. pixmapFor() looks in a hash keyed by the
 * descriptor's address; on a miss it calls imageFor(), which looks in an image cache keyed by the
 * descriptor's contents and otherwise builds the picture: base image, centring, badges, tint.
 * installIconTheme() sets up the lookup that theme images depend on, so it belongs before the
 * first icon is drawn. Both caches are shared statics without a lock, which ties them to one
 * thread.
 */
#include "app/views/MivIconRenderer.h"

#include "app/settings/MivResourceFolders.h"

#include "app/views/MivImageRendering.h"

#include "FileData/MivIconDescriptor.h"
#include "platform/Log.h"

#include <QCache>
#include <QHash>
#include <QHashFunctions>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstdlib>

namespace {

// In bytes, as imageFor() gives each image's byte size as its cost: a 64x64 image at 4 bytes a
// pixel costs 16384, so 1024 of them fit.
constexpr int kCacheCost = 16 * 1024 * 1024;

QCache<QString, QImage>& cache()
{
    static QCache<QString, QImage> images(kCacheCost);
    return images;
}

// The control character between fields keeps neighbours from running together, so "ab" + "c" and
// "a" + "bc" give different keys. A new descriptor field that changes the picture has to be added
// here, or two different icons would share an entry.
void appendKey(QString& key, const MivIconDescriptor& icon)
{
    key += icon.themeName() + QLatin1Char('\x1f') + icon.fallbackThemeNames().join(QLatin1Char(',')) +
           QLatin1Char('\x1f') + icon.filePath() + QLatin1Char('\x1f') + icon.resourceName() + QLatin1Char('\x1f') +
           icon.fallbackResourceName() + QLatin1Char('\x1f') +
           icon.badges().join(QLatin1Char(',')) + QLatin1Char('\x1f') +
           (icon.isTemplate() ? QLatin1Char('T') : QLatin1Char('-'));
}

QImage themeImage(const QString& name, QSize pixels)
{
    if (name.isEmpty())
        return QImage();
    const QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        return QImage();
    // The pixmap may come back in another size than asked. Scaling keeps the proportions, so one
    // side can still fall short of the square; imageFor() centres such an image.
    QImage image = icon.pixmap(pixels).toImage();
    if (!image.isNull() && image.size() != pixels)
        image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage fileImage(const QString& path, QSize pixels)
{
    QImage image = MivImageRendering::imageWithPreviewOfFileAtPath(path, pixels, false);
    return image;
}

QImage resourceImage(const QString& name, QSize pixels)
{
    if (name.isEmpty())
        return QImage();
    static const QStringList suffixes{QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".jpg"),
                                      QStringLiteral("")};
    // Folders come before suffixes: a .jpg in an earlier folder wins over a .png in a later one.
    // The last, empty suffix serves names that carry their own extension. A file that exists but
    // cannot be decoded does not end the search.
    for (const QString& folder : MivIconRenderer::resourceImageFolders()) {
        for (const QString& suffix : suffixes) {
            const QString path = folder + QLatin1Char('/') + name + suffix;
            if (!QFileInfo(path).isFile())
                continue;
            QImageReader reader(path);
            QSize size = reader.size();
            if (size.isValid()) {
                // Scaling while decoding avoids a full-size image in memory: a 256x128 file asked
                // for at 32x32 is read as 32x16.
                size.scale(pixels, Qt::KeepAspectRatio);
                reader.setScaledSize(size);
            }
            const QImage image = reader.read();
            if (!image.isNull())
                return image;
        }
    }
    return QImage();
}

// A badge is a theme icon or else a resource image.
QImage badgeImage(const QString& name, QSize pixels)
{
    QImage image = themeImage(name, pixels);
    return image.isNull() ? resourceImage(name, pixels) : image;
}

// Theme emblems are whole small icons, not overlays drawn to sit in a
// corner: they go on at half the size, in the lower right corner, so the
// icon under them stays recognisable.
QImage withBadge(const QImage& image, const QString& badge, QSize pixels)
{
    if (badge.startsWith(QLatin1String("emblem-"))) {
        // Half the size, rounded up and at least 1: for 33x33 pixels the emblem is 17x17 and
        // starts at (16, 16), so it ends exactly at the edge.
        const QSize corner(std::max(1, (pixels.width() + 1) / 2), std::max(1, (pixels.height() + 1) / 2));
        const QImage emblem = themeImage(badge, corner);
        if (!emblem.isNull()) {
            const QRect target(QPoint(pixels.width() - corner.width(), pixels.height() - corner.height()), corner);
            return MivImageRendering::overlay(image, emblem, pixels, target);
        }
    }
    // Also reached by an emblem that gave no image above; badgeImage() then tries the resource
    // images as well.
    return MivImageRendering::overlay(image, badgeImage(badge, pixels), pixels);
}

// Pixmaps by the descriptor's identity: rows of one type share one
// descriptor, so painting a row is one lookup, without building the
// content key or converting an image. The entry keeps its descriptor, so
// an address cannot come back as another icon's.
struct PixmapKey
{
    const MivIconDescriptor* icon;
    int width;
    int height;
    qreal ratio;
    // 0 for icons that are not templates, so a differing templateColor does not split their
    // entries.
    QRgb tint;
    bool tinted;

    friend bool operator==(const PixmapKey&, const PixmapKey&) = default;
};

size_t qHash(const PixmapKey& key, size_t seed = 0)
{
    return qHashMulti(seed, quintptr(key.icon), key.width, key.height, key.ratio, key.tint, key.tinted);
}

struct CachedPixmap
{
    MivIconDescriptorPtr icon;
    QPixmap pixmap;
};

// Counts entries, not bytes; on reaching it pixmapFor() empties the whole hash.
constexpr qsizetype kPixmapEntries = 2048;

QHash<PixmapKey, CachedPixmap>& pixmaps()
{
    static QHash<PixmapKey, CachedPixmap> cached;
    return cached;
}

// The desktop's theme when it is installed in the search path.
bool themeInstalled(const QString& theme, const QStringList& paths)
{
    for (const QString& path : paths) {
        if (QFileInfo(path + QLatin1Char('/') + theme + QStringLiteral("/index.theme")).isFile())
            return true;
    }
    return false;
}

// The first source that gives an image wins: file, resource, theme name, fallback theme names in
// order, fallback resource. A source that is named but cannot be loaded falls through to the next
// one.
QImage baseImage(const MivIconDescriptor& icon, QSize pixels)
{
    if (!icon.filePath().isEmpty()) {
        QImage image = fileImage(icon.filePath(), pixels);
        if (!image.isNull())
            return image;
    }
    if (!icon.resourceName().isEmpty()) {
        QImage image = resourceImage(icon.resourceName(), pixels);
        if (!image.isNull())
            return image;
    }
    QImage image = themeImage(icon.themeName(), pixels);
    for (const QString& fallback : icon.fallbackThemeNames()) {
        if (!image.isNull())
            break;
        image = themeImage(fallback, pixels);
    }
    if (image.isNull())
        image = resourceImage(icon.fallbackResourceName(), pixels);
    return image;
}

} // namespace

// An unset and an empty variable both give the default. Cleaning the paths first lets duplicates
// show: "/usr/share:/usr/share/" becomes "/usr/share/icons" once.
QStringList MivIconRenderer::iconSearchPaths()
{
    QString dataDirs = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS"));
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList paths;
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        paths << QDir::cleanPath(dir + QStringLiteral("/icons"));
    paths.removeDuplicates();
    return paths;
}

void MivIconRenderer::installIconTheme()
{
    // Qt's existing paths are kept, but behind the data directories, which therefore win when both
    // hold a theme.
    QStringList paths = iconSearchPaths();
    for (const QString& existing : QIcon::themeSearchPaths())
        if (!paths.contains(existing))
            paths << existing;
    QIcon::setThemeSearchPaths(paths);
    QString theme = QIcon::themeName();
    // hicolor counts as no choice, since it is set as the fallback below anyway.
    if (theme.isEmpty() || theme == QLatin1String("hicolor") || !themeInstalled(theme, paths))
        theme = QStringLiteral("Adwaita");
    QIcon::setThemeName(theme);
    // Icons the theme (and the themes it inherits) lacks come from hicolor,
    // where applications install theirs.
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    if (!QIcon::hasThemeIcon(QStringLiteral("folder")))
        MIV_LOG_WARN(QStringLiteral("The icon theme %1 has no folder icon; icons will be missing").arg(theme));
    // Neither cache key contains the theme's name, so images of the previous theme would otherwise
    // still be served.
    clearCache();
}

QStringList MivIconRenderer::resourceImageFolders()
{
    QStringList result;
    // Order matters, as resourceImage() takes the first match: each folder's "images" subfolder
    // goes before the folder itself.
    for (const QString& folder : MivResourceFolders::folders())
        result << folder + QStringLiteral("/images") << folder;
    return result;
}

QImage MivIconRenderer::imageFor(const MivIconDescriptorPtr& icon, QSize size, qreal devicePixelRatio,
                                 const QColor& templateColor)
{
    if (!icon || size.isEmpty())
        return QImage();
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Points to device pixels, rounded: 16x16 at ratio 1.5 is 24x24.
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    QColor tint = templateColor;
    if (icon->isTemplate() && !tint.isValid())
        tint = QGuiApplication::palette().color(QPalette::WindowText);

    QString key;
    appendKey(key, *icon);
    // Keyed by pixels, not points, so 32 points at ratio 1 and 16 points at ratio 2 share an
    // entry. The tint is added for templates only.
    key += QStringLiteral("|%1x%2|%3").arg(pixels.width()).arg(pixels.height()).arg(icon->isTemplate() ? tint.name(QColor::HexArgb) : QString());
    if (const QImage* cached = cache().object(key)) {
        QImage copy = *cached;
        // Set on the copy, because the shared entry may serve another ratio next time.
        copy.setDevicePixelRatio(ratio);
        return copy;
    }

    QImage image = baseImage(*icon, pixels);
    // A miss is not stored here, though pixmapFor() does keep the null pixmap it makes from it.
    if (image.isNull())
        return image;
    if (image.size() != pixels) {
        // Centred on a canvas of the size, so badges sit where they should.
        QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        // A 32x16 image on a 32x32 canvas is drawn at (0, 8).
        painter.drawImage(QPoint((pixels.width() - image.width()) / 2, (pixels.height() - image.height()) / 2), image);
        painter.end();
        image = canvas;
    }
    for (const QString& badge : icon->badges())
        image = withBadge(image, badge, pixels);
    // After the badges, so the tint is applied to the composed picture and not just to the base.
    if (icon->isTemplate())
        image = MivImageRendering::imageTinted(image, tint);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The cache owns the new image and may delete it at once if it costs too much, so the code
    // goes on with its own copy.
    cache().insert(key, new QImage(image), int(image.sizeInBytes()));
    image.setDevicePixelRatio(ratio);
    return image;
}

QPixmap MivIconRenderer::pixmapFor(const MivIconDescriptorPtr& icon, QSize size, qreal devicePixelRatio,
                                   const QColor& templateColor)
{
    if (!icon || size.isEmpty())
        return QPixmap();
    const bool tinted = icon->isTemplate();
    // The palette's colour is resolved before the lookup, so a palette change leads to a new key
    // rather than a pixmap in the old colour.
    const QRgb tint = tinted ? (templateColor.isValid() ? templateColor : QGuiApplication::palette().color(QPalette::WindowText)).rgba() : 0;
    const PixmapKey key{icon.get(), size.width(), size.height(), devicePixelRatio, tint, tinted};
    QHash<PixmapKey, CachedPixmap>& cached = pixmaps();
    if (const auto found = cached.constFind(key); found != cached.cend())
        return found->pixmap;
    QPixmap pixmap = QPixmap::fromImage(imageFor(icon, size, devicePixelRatio, templateColor));
    // Per-row descriptors (previews) would fill it without end: start over.
    if (cached.size() >= kPixmapEntries)
        cached.clear();
    // Storing the descriptor pointer keeps the address in the key from being reused while the
    // entry lives.
    cached.insert(key, CachedPixmap{icon, pixmap});
    return pixmap;
}

// Both layers have to go together: pixmaps left behind would hide newly built images.
void MivIconRenderer::clearCache()
{
    cache().clear();
    pixmaps().clear();
}
