#include "FileData/Local/LocalTestFolder.h"
#include "app/commandline/MivCommandLineController.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Kind = MivCommandLineController::Kind;

TEST(MivCommandLineHistory, RunCommandsGoToTheTopOnceAndTheListStaysBounded)
{
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << QStringLiteral("c%1").arg(i);
    QStringList twentyOne = twenty;
    twentyOne << QStringLiteral("c20");
    QStringList newAtTop = twenty;
    newAtTop.removeLast();
    newAtTop.prepend(QStringLiteral("new"));
    QStringList trimmedOnce = twentyOne;
    trimmedOnce.removeLast();
    trimmedOnce.prepend(QStringLiteral("new"));
    struct Case
    {
        const char* what;
        QStringList before;
        QString command;
        QStringList after;
    };
    const Case cases[] = {
        {"first command", {}, "ls", {"ls"}},
        {"the same command again stays once, at the top", {"make", "ls"}, "ls", {"ls", "make"}},
        {"every equal entry goes", {"ls", "make", "ls"}, "ls", {"ls", "make"}},
        {"an empty command is an entry too", {"ls"}, "", {"", "ls"}},
        {"a full list drops its oldest entry", twenty, "new", newAtTop},
        {"a repeat in a full list drops nothing", twenty, "c19", QStringList{"c19"} + twenty.mid(0, 19)},
        {"an over-long restored list loses one entry per run", twentyOne, "new", trimmedOnce},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MivCommandLineController::historyAfterRun(c.before, c.command), c.after);
    }
}

TEST(MivCommandLineParse, CmdAndCdFormsAndEverythingElseForTheShell)
{
    struct Case
    {
        QString text;
        Kind kind;
        QString argument;
    };
    const Case cases[] = {
        {"cmd", Kind::Terminal, ""},
        {"CMD", Kind::Shell, "CMD"},
        {" cmd", Kind::Shell, " cmd"},
        {"cmd ", Kind::Shell, "cmd "},
        {"cd /tmp", Kind::ChangeFolder, "/tmp"},
        {"cd   sub dir  ", Kind::ChangeFolder, "sub dir"},
        {"cd", Kind::Shell, "cd"},
        {"cdx", Kind::Shell, "cdx"},
        {"echo cd x", Kind::Shell, "echo cd x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto parsed = MivCommandLineController::parse(c.text);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.argument, c.argument);
    }
}

class CommandLineTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        auto* layout = new QHBoxLayout(&row);
        combo = new QComboBox(&row);
        combo->setEditable(true);
        layout->addWidget(combo);
        MivCommandLineController::Host host;
        host.activeFolder = [this] { return folder; };
        host.openTerminal = [this] { calls << QStringLiteral("terminal"); };
        host.showFolder = [this](const MivFileDataPtr& shown, const std::optional<QVariantMap>& context) {
            calls << QStringLiteral("show %1%2").arg(shown->realPath(), context ? QStringLiteral(" +context") : QString());
        };
        host.focusPanel = [this] { calls << QStringLiteral("focus panel"); };
        controller = std::make_unique<MivCommandLineController>(combo, std::move(host));
        row.show();
    }
    void TearDown() override
    {
        if (controller && controller->isRunning()) {
            QSignalSpy ended(controller.get(), &MivCommandLineController::shellCommandFinished);
            controller->cancel();
            mivtest::waitUntil([&] { return !ended.isEmpty(); });
        }
        if (QDialog* dialog = controller->outputDialog())
            delete dialog;
        controller.reset();
        LocalFolderTest::TearDown();
    }

    // Types the text and presses Return, as the user does: the combo box
    // holds the focus and gets the key, not its field.
    void run(const QString& text)
    {
        combo->lineEdit()->clear();
        combo->setEditText(text);
        QTest::keyClick(combo, Qt::Key_Return);
    }
    // Runs a shell command to its end; its output as read.
    QString runToEnd(const QString& text, bool* dialogShown = nullptr)
    {
        QSignalSpy ended(controller.get(), &MivCommandLineController::shellCommandFinished);
        run(text);
        EXPECT_TRUE(mivtest::waitUntil([&] { return !ended.isEmpty(); })) << text.toStdString();
        if (dialogShown)
            *dialogShown = controller->outputDialog() != nullptr;
        return ended.isEmpty() ? QString() : ended.first().at(1).toString();
    }
    QStringList items() const
    {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i)
            list << combo->itemText(i);
        return list;
    }

    QWidget row;
    QComboBox* combo = nullptr;
    MivFileDataPtr folder;
    QStringList calls;
    std::unique_ptr<MivCommandLineController> controller;
};

TEST_F(CommandLineTest, OutputIsShownOnlyWhenThereIsSome)
{
    bool dialog = false;
    EXPECT_EQ(runToEnd(QStringLiteral("echo hello"), &dialog), QStringLiteral("hello\n"));
    ASSERT_TRUE(dialog);
    QDialog* shown = controller->outputDialog();
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Command output"));
    EXPECT_EQ(shown->findChild<QPlainTextEdit*>(QStringLiteral("commandOutputText"))->toPlainText(),
              QStringLiteral("hello\n"));
    EXPECT_EQ(shown->findChild<QPlainTextEdit*>(QStringLiteral("commandOutputText"))->height(), 144);
    delete shown;

    EXPECT_EQ(runToEnd(QStringLiteral("true"), &dialog), QString());
    EXPECT_FALSE(dialog) << "a command that prints nothing shows nothing";

    // A failing command shows what it wrote to its error output, as UTF-8.
    EXPECT_EQ(runToEnd(QStringLiteral("printf 'caf\\303\\251' >&2; exit 3"), &dialog), QStringLiteral("caf\u00E9"));
    EXPECT_TRUE(dialog);
    EXPECT_EQ(items(), (QStringList{"printf 'caf\\303\\251' >&2; exit 3", "true", "echo hello"}));
}

TEST_F(CommandLineTest, ShellCommandsRunInTheActiveLocalFolderElseAtHome)
{
    makeFolder(path(QStringLiteral("work")));
    folder = item(path(QStringLiteral("work")));
    EXPECT_EQ(runToEnd(QStringLiteral("pwd -P")).trimmed(), QDir(path(QStringLiteral("work"))).canonicalPath());
    delete controller->outputDialog();

    // No local folder (none active here): the home folder, never the
    // program's own working folder.
    folder = nullptr;
    EXPECT_EQ(runToEnd(QStringLiteral("pwd -P")).trimmed(), QDir(qEnvironmentVariable("HOME")).canonicalPath());
    EXPECT_NE(QDir(qEnvironmentVariable("HOME")).canonicalPath(), QDir::current().canonicalPath());
    EXPECT_EQ(MivCommandLineController::workingFolderFor(nullptr), qEnvironmentVariable("HOME"));
}

TEST_F(CommandLineTest, AnEndlessCommandRunsOffTheGuiThreadAndIsStoppedWithWhatItStarted)
{
    QSignalSpy ended(controller.get(), &MivCommandLineController::shellCommandFinished);
    // The background child holds the output pipe too: stopping only the
    // shell would leave the command hanging.
    run(QStringLiteral("sleep 1000 & while :; do sleep 1; done"));
    ASSERT_TRUE(controller->isRunning());
    EXPECT_TRUE(controller->stopButton()->isVisible());
    // The GUI thread is free meanwhile: the field takes keys.
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("abc"));
    EXPECT_TRUE(combo->currentText().endsWith(QStringLiteral("abc")));
    EXPECT_TRUE(ended.isEmpty());

    // A second shell command waits for none: it is refused while one runs.
    run(QStringLiteral("echo second"));
    EXPECT_EQ(items().value(0), QStringLiteral("sleep 1000 & while :; do sleep 1; done"));

    QTest::mouseClick(controller->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(mivtest::waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_TRUE(ended.first().at(2).toBool()) << "reported as stopped";
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->stopButton()->isVisible());
    EXPECT_EQ(controller->outputDialog(), nullptr) << "a stopped command shows no output";
}

TEST_F(CommandLineTest, CdGoesToAbsoluteAndRelativeFoldersAndCmdOpensTheTerminal)
{
    makeFolder(path(QStringLiteral("here/sub")));
    makeFolder(path(QStringLiteral("elsewhere")));
    folder = item(path(QStringLiteral("here")));
    QSignalSpy changed(controller.get(), &MivCommandLineController::changeFolderFinished);

    run(QStringLiteral("cd sub"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return changed.size() == 1; }));
    run(QStringLiteral("cd ") + path(QStringLiteral("elsewhere")) + QStringLiteral("  "));
    ASSERT_TRUE(mivtest::waitUntil([&] { return changed.size() == 2; }));
    run(QStringLiteral("cd missing"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return changed.size() == 3; }));
    EXPECT_FALSE(changed.at(2).at(0).toBool());
    run(QStringLiteral("cmd"));
    EXPECT_EQ(calls, (QStringList{"show " + path(QStringLiteral("here/sub")), "show " + path(QStringLiteral("elsewhere")),
                                  "terminal"}));
    // Every form goes into the history, a failed cd too.
    EXPECT_EQ(items().value(0), QStringLiteral("cmd"));
    EXPECT_EQ(items().value(1), QStringLiteral("cd missing"));
    EXPECT_FALSE(controller->isRunning()) << "none of them reached the shell";

    // A folder that is not URL-based has nowhere to go.
    folder = nullptr;
    run(QStringLiteral("cd /"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return changed.size() == 4; }));
    EXPECT_FALSE(changed.at(3).at(0).toBool());
}

TEST_F(CommandLineTest, EscapeGivesTheFocusBackWithoutRunning)
{
    combo->setEditText(QStringLiteral("echo never"));
    QTest::keyClick(combo, Qt::Key_Escape);
    EXPECT_EQ(calls, QStringList{"focus panel"});
    EXPECT_FALSE(controller->isRunning());
    EXPECT_EQ(combo->count(), 0);
}

} // namespace
