// Colouring rules on the row-data path: every item of a listed folder of
// mixed names (some owner-executable) gets its colour by calculateColor, as
// the panel's loader asks for it, with the 13 default rules and with 100
// rules (87 that match nothing ahead of the defaults), beside
// `ls --color=always -U` of the same folder, which colours every name by
// its own rules. Then the preferences window's first show (both panes made)
// beside the main window's first show in the same run. Usage:
// color_rules_bench [count] (default 100,000 files, made in a scratch folder
// in the temporary folder and removed after).
//
// Aims: 13 rules at most 1x the ls time; the preferences' first show under
// 0.3 s and under the main window's.
#include "support/BenchHarness.h"
#include "support/PanelBenchSide.h"
#include "support/RunConditions.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/MivUrlFileData.h"
#include "app/colors/MivColorDef.h"
#include "app/preferences/MivPrefColorsViewController.h"
#include "app/preferences/MivPrefDisplayViewController.h"
#include "app/preferences/MivPreferencesWindow.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivDefaultColorRules.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWindow>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRuns = 3;

const char* const kSuffixes[] = {".pdf", ".txt", ".zip", ".c", ".md", ".bin", ".docx", ".png", "", ".py", ".log"};

QString nameOf(int i) { return QStringLiteral("file-%1").arg(i) + QLatin1String(kSuffixes[i % std::size(kSuffixes)]); }

QList<MivFileDataPtr> listed(const QString& folder)
{
    const auto dir = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(folder));
    MivListFilesParams params(std::nullopt, true);
    QList<MivFileDataPtr> items;
    dir->listElementsToArray(items, params, {}, nullptr);
    return items;
}

void useRules(const QVariantList& rules)
{
    const auto context = MivContext::context();
    context->setCurrentColorsValue(QStringLiteral("colorArray"), rules);
    context->updateColorDefs();
}

// Seconds to colour every item, best of the runs; coloured counts the names
// a rule coloured.
double colourAll(const QList<MivFileDataPtr>& items, int* coloured)
{
    const qint64 ns = bench::fastestNs(kRuns, [&] {
        *coloured = 0;
        for (const MivFileDataPtr& item : items) {
            item->setDefColor(QColor());
            *coloured += item->calculateColor().isValid() ? 1 : 0;
        }
    });
    return double(ns) / 1e9;
}

// Seconds from making a window to its first paint being possible.
double showSeconds(const std::function<QWidget*()>& show)
{
    QElapsedTimer clock;
    clock.start();
    QWidget* window = show();
    while (bench::seconds(clock) < 10 && !(window->windowHandle() && window->windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    return bench::seconds(clock);
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();
    const int count = std::max(1, argc > 1 ? std::atoi(argv[1]) : 100000);
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("color-rules"));
    scratch.holdUserData();
    MivContext::initialize();

    bench::printLoad("before");
    bench::FileFolder files(count, nameOf, [](int) { return QByteArray(); });
    for (int i = 0; i < count; i += 7) {
        const QByteArray path = plat::Path::toNative(files.path() + QLatin1Char('/') + nameOf(i));
        ::chmod(path.constData(), 0755);
    }
    const QList<MivFileDataPtr> items = listed(files.path());
    // The loader asks for the permissions before the colour; so do we, untimed.
    for (const MivFileDataPtr& item : items)
        item->perms();

    int defaultsColoured = 0, manyColoured = 0;
    useRules(MivDefaultColorRules::lightRules());
    const double defaults = colourAll(items, &defaultsColoured);
    QVariantList many;
    for (int i = 0; i < 87; ++i) {
        MivColorDef rule;
        rule.definition = QStringLiteral("*.nothing%1,zz*%1?").arg(i);
        rule.color = plat::Color::fromRgba(QColor(i, 0, 0));
        many.append(QVariant::fromValue(rule));
    }
    many.append(MivDefaultColorRules::lightRules());
    useRules(many);
    const double hundred = colourAll(items, &manyColoured);

    double ls = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        if (!bench::run(QStringLiteral("ls --color=always -U ") + bench::quoted(files.path())
                        + QStringLiteral(" > /dev/null"))) {
            std::fprintf(stderr, "ls failed\n");
            return 1;
        }
        ls = std::min(ls, bench::seconds(clock));
    }

    std::shared_ptr<MivWinController> window;
    const double mainShow = showSeconds([&]() -> QWidget* {
        window = std::make_shared<MivWinController>([](QWidget* parent) { return new bench::PanelBenchSide(parent); });
        window->showWindow();
        return window->window();
    });
    MivPreferencesWindow* preferences = nullptr;
    const double prefsShow = showSeconds([&]() -> QWidget* {
        preferences = new MivPreferencesWindow;
        preferences->addPane(new MivPrefDisplayViewController);
        preferences->addPane(new MivPrefColorsViewController);
        preferences->showWindow();
        return preferences;
    });
    bench::printLoad("after");

    std::printf("colour %lld names on the row-data path (%d coloured by the defaults, %d with 100 rules)\n",
                static_cast<long long>(items.size()), defaultsColoured, manyColoured);
    std::printf("  13 default rules:       %8.3f s\n", defaults);
    std::printf("  100 rules:              %8.3f s\n", hundred);
    std::printf("  ls --color=always -U:   %8.3f s\n", ls);
    std::printf("  13 rules / ls:          %8.2fx  (aim <= 1x)\n", ls > 0 ? defaults / ls : 0.0);
    std::printf("first show\n");
    std::printf("  main window:            %8.3f s\n", mainShow);
    std::printf("  preferences (2 panes):  %8.3f s  (aim < 0.3 s and under the main window's)\n", prefsShow);
    delete preferences;
    window.reset();
    return 0;
}
