/*
 * Judges and builds link texts by comparing path steps, without looking at the disk. Both methods
 * drop empty and "." steps, so "a//./b" counts as "a/b". One walks a stored text while counting
 * how far it climbs; the other cuts off what folder and target share and climbs the rest.
 */
#include "app/operations/MivLinkText.h"

#include "platform/Path.h"

#include <QStringList>

#include <climits>

namespace {

QStringList componentsOf(const QString& path)
{
    QStringList components;
    for (const QStringView step : QStringView(path).split(QLatin1Char('/'))) {
        if (!step.isEmpty() && step != QLatin1String("."))
            components.append(step.toString());
    }
    return components;
}

} // namespace

bool MivLinkText::staysInside(const QString& text, int depth)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')) || text.contains(QChar(0)))
        return false;
    // A text longer than the system keeps as a link's makes no link: it
    // leads nowhere, as an empty one does.
    if (plat::Path::toNative(text).size() >= PATH_MAX)
        return false;
    bool descending = false;
    for (const QStringView step : QStringView(text).split(QLatin1Char('/'))) {
        if (step.isEmpty() || step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            // With depth 1, "../a" passes, as the climb takes depth to 0; "../../a" fails at -1,
            // and "a/../b" fails because the climb follows a name.
            if (descending || --depth < 0)
                return false;
            continue;
        }
        descending = true;
    }
    return true;
}

QString MivLinkText::relativeInside(const QString& folder, const QString& target, const QString& root)
{
    if (folder.isEmpty() || target.isEmpty() || root.isEmpty())
        return QString();
    const QStringList rootSteps = componentsOf(root);
    const QStringList targetSteps = componentsOf(target);
    // Whole steps are compared, so /r/ab is not inside /r/a.
    if (targetSteps.size() < rootSteps.size() || targetSteps.mid(0, rootSteps.size()) != rootSteps)
        return QString();
    const QStringList folderSteps = componentsOf(folder);
    qsizetype common = 0;
    while (common < folderSteps.size() && common < targetSteps.size() && folderSteps[common] == targetSteps[common])
        ++common;
    // From /r/a/b to /r/c one step is shared, which gives "../../c".
    QStringList way;
    for (qsizetype i = common; i < folderSteps.size(); ++i)
        way.append(QStringLiteral(".."));
    way.append(targetSteps.mid(common));
    return way.isEmpty() ? QStringLiteral(".") : way.join(QLatin1Char('/'));
}
