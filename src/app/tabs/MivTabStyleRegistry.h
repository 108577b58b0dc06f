#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class MivTabStyle;

// The tab bar's styles by name. The bar brings its own card and Adium
// styles; the program's style classes register under their names as the
// settings hand them over, a class that replaces one of the bar's own
// taking that name. Any thread.
class MivTabStyleRegistry
{
public:
    using Factory = std::function<std::unique_ptr<MivTabStyle>()>;

    MivTabStyleRegistry() = delete;

    static void registerStyle(const QString& name, const QString& className, Factory factory);
    static void unregisterStyle(const QString& name);
    // The registrar the settings call with each of the program's style
    // classes; false for a class this program does not have.
    static bool registerStyleClass(const QString& className);
    // Hands registerStyleClass to the settings once the program's styles
    // are not registered yet (a later registrar replaces an earlier one).
    static void installRegistrar();

    // Sorted by name, case-insensitively: the choices of the preferences.
    static QStringList styleNames();
    // The title the preferences show for a style name. The names are stored
    // in settings and keep their spelling ("FinderLike" is the flat look);
    // only what the user reads says what the style draws.
    static QString displayTitle(const QString& name);
    // The class registered under the name; empty when none is.
    static QString classNameOf(const QString& name);
    // A new style of the name; null for a name not registered.
    static std::unique_ptr<MivTabStyle> create(const QString& name);

    // Back to the bar's own styles only (tests).
    static void resetForTesting();
};
