#include "app/shell/MivAppIcon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The icon theme and the window icon are process-wide: put them back, so the
// tests that follow in the same process see what the test main set up.
class MivAppIconTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_themeName);
        QApplication::setWindowIcon(m_windowIcon);
    }

    // A hicolor theme as the install rules lay it out, with its own picture
    // of the application icon: a red square.
    static void writeHicolorTheme(const QDir& root)
    {
        ASSERT_TRUE(root.mkpath(QStringLiteral("hicolor/scalable/apps")));
        QFile index(root.filePath(QStringLiteral("hicolor/index.theme")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                    "[scalable/apps]\nSize=48\nMinSize=16\nMaxSize=512\nType=Scalable\nContext=Applications\n");
        QFile svg(root.filePath(QStringLiteral("hicolor/scalable/apps/%1.svg").arg(applicationIconName())));
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">)"
                  R"(<rect width="48" height="48" fill="#ff0000"/></svg>)");
    }

    static void useThemeFolder(const QString& folder)
    {
        QIcon::setThemeSearchPaths({folder});
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }

private:
    QStringList m_searchPaths = QIcon::themeSearchPaths();
    QString m_themeName = QIcon::themeName();
    QIcon m_windowIcon = QApplication::windowIcon();
};

// Share of the pixels at the size that are not fully transparent.
double paintedShare(const QIcon& icon, int size)
{
    const QImage image = icon.pixmap(size).toImage();
    if (image.isNull())
        return 0.0;
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return double(painted) / (image.width() * image.height());
}

TEST_F(MivAppIconTest, WithoutAnInstalledIconTheWindowGetsTheCompiledInOne)
{
    QTemporaryDir noThemes;
    useThemeFolder(noThemes.path());
    installApplicationIcon();

    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    // An SVG that Qt cannot draw (its SVG plugin missing) still makes an icon
    // that is not null, but it paints nothing; the picture fills most of its
    // square, at a menu's size and a dock's.
    for (int size : {16, 48, 128}) {
        SCOPED_TRACE(size);
        EXPECT_GT(paintedShare(icon, size), 0.6);
    }
}

TEST_F(MivAppIconTest, TheInstalledThemeIconComesFirst)
{
    QTemporaryDir themes;
    writeHicolorTheme(QDir(themes.path()));
    useThemeFolder(themes.path());
    installApplicationIcon();

    const QImage image = QApplication::windowIcon().pixmap(48).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).name(), QStringLiteral("#ff0000"));
}

} // namespace
