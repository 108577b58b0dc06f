// Password look-ups: the file store with 1,000 items (each look-up reads,
// checks and decrypts the whole file, as every call goes to the store),
// beside `secret-tool lookup` of the same items in a gnome-keyring of its
// own, in the same run when the tools are installed (the keyring runs in a
// private D-Bus session under a scratch home, never the user's). Our
// Secret Service store is timed there too.
// Usage: keyring_bench [items] (default 1000). Aim: under 1 ms a look-up,
// and not slower than the peer.
#include "FileData/keyring/Keyring.h"
#include "platform/KeyringFileFormat.h"
#include "platform/KeyringFileStore.h"
#include "platform/KeyringSecretServiceStore.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/Process.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace {

// The items are derived from their index alone, so the code that stores them and the code that
// looks them up agree without sharing a list, even across processes. Item 7 is user7 on
// host7.example.test with the path /share/7.
QString server(int i) { return QStringLiteral("host%1.example.test").arg(i); }
QString account(int i) { return QStringLiteral("user%1").arg(i); }
QString path(int i) { return QStringLiteral("/share/%1").arg(i); }
QByteArray secret(int i) { return QStringLiteral("pw-%1").arg(i).toUtf8(); }

// Succeeds only if the whole content was accepted and the file could then be limited to reading
// and writing by its owner.
bool writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
           && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Shows the total and the mean: 1,000 look-ups in 0.5 s print as 500.0 us each. count must not be
// 0. The flush keeps the line ahead of later error output when stdout is a pipe, as it is in the
// peer process.
void printLine(const char* what, int count, double seconds, const char* aim)
{
    std::printf("%-44s %6d look-ups %8.3f s  %8.1f us each  %s\n", what, count, seconds, seconds * 1e6 / count, aim);
    std::fflush(stdout);
}

// Writes the store's two files directly in their format instead of adding the items one by one,
// then times one look-up per item through Keyring. A failed write or a wrong password ends the
// program, so a printed figure means that every item was found.
double fileStore(int count, const QString& folder)
{
    QDir().mkpath(folder);
    ::chmod(plat::Path::toNative(folder).constData(), 0700);
    std::vector<plat::KeyringRecord> records;
    for (int i = 0; i < count; ++i) {
        plat::KeyringRecord record;
        record.kind = plat::KeyringRecord::Kind::Internet;
        record.serverOrService = server(i).toUtf8();
        record.account = account(i).toUtf8();
        record.path = path(i).toUtf8();
        record.port = 2121;
        // The code takes four characters, hence the space after ftp. Protocol and port have to
        // agree with the URL looked up below.
        record.protocol = plat::keyringFourCharCode("ftp ");
        record.secret = secret(i);
        records.push_back(record);
    }
    // The same bytes encrypt the items and go into the key file, since the store opened on this
    // folder has only these two files to work from.
    const QByteArray key(plat::KeyringFileFormat::kKeySize, '\x42');
    const auto file = plat::KeyringFileFormat::write(records, key);
    // The test of file comes first, so it is dereferenced only when the format produced a result.
    if (!file || !writeFile(folder + QStringLiteral("/key"), key)
        || !writeFile(folder + QStringLiteral("/items"), *file)) {
        std::fprintf(stderr, "keyring_bench: the store could not be written\n");
        std::exit(1);
    }
    std::printf("file store: %d items, %lld bytes\n", count, qlonglong(file->size()));

    const Keyring keyring(std::make_shared<plat::KeyringFileStore>(folder));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const QUrl url(QStringLiteral("ftp://%1@%2:2121%3").arg(account(i), server(i), path(i)));
        // The URL goes in without a password, so an item that is not found fails the comparison as
        // a wrong one does.
        if (keyring.URLWithPasswordForURL(url).password().toUtf8() != secret(i)) {
            std::fprintf(stderr, "keyring_bench: item %d not found\n", i);
            std::exit(1);
        }
    }
    const double seconds = bench::seconds(timer);
    printLine("Keyring over the file store", count, seconds, "aim: < 1000 us");
    return seconds;
}

// Inside the private session: our Secret Service store and secret-tool.
int peer(int count)
{
    // No store means this build cannot run the comparison; that counts as a skip, hence the 0.
    const auto store = plat::KeyringSecretServiceStore::create();
    if (!store) {
        std::printf("peer: built without libsecret\n");
        return 0;
    }
    // The items are stored before the timer starts, so only look-ups are measured. The same items
    // then serve secret-tool below.
    for (int i = 0; i < count; ++i) {
        const qint32 status = store->addInternetPassword(
            {server(i), account(i), path(i), 2121, plat::keyringFourCharCode("ftp ")}, secret(i));
        if (status != plat::osstatus::errSecSuccess) {
            std::fprintf(stderr, "keyring_bench: storing item %d in the keyring failed (%d)\n", i, status);
            return 1;
        }
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        QByteArray found;
        if (store->findInternetPassword({server(i), account(i), path(i), 2121, plat::keyringFourCharCode("ftp ")},
                                        &found)
                != plat::osstatus::errSecSuccess
            || found != secret(i)) {
            std::fprintf(stderr, "keyring_bench: item %d not found in the keyring\n", i);
            return 1;
        }
    }
    printLine("our Secret Service store (gnome-keyring)", count, bench::seconds(timer), "");

    // From here each look-up includes starting a process and reading its output, unlike the calls
    // within this process timed above.
    timer.restart();
    for (int i = 0; i < count; ++i) {
        // secret-tool finds an item by its attributes, so these names and values have to match
        // what the store saved for it, the port and protocol as text included.
        plat::Process lookup(QStringLiteral("/usr/bin/secret-tool"),
                             {QStringLiteral("lookup"), QStringLiteral("server"), server(i), QStringLiteral("user"),
                              account(i), QStringLiteral("object"), path(i), QStringLiteral("port"),
                              QStringLiteral("2121"), QStringLiteral("protocol"), QStringLiteral("ftp")});
        lookup.setOutputMode(plat::Process::OutputMode::Combined);
        if (!lookup.start()) {
            std::fprintf(stderr, "keyring_bench: secret-tool did not start\n");
            return 1;
        }
        // The output is read to its end before the wait, so the child cannot block on a full pipe;
        // trimmed() below allows for a line end after the password.
        const QByteArray output = lookup.readAllOutput();
        lookup.waitForExit();
        if (output.trimmed() != secret(i)) {
            std::fprintf(stderr, "keyring_bench: secret-tool did not find item %d\n", i);
            return 1;
        }
    }
    printLine("peer: secret-tool lookup (gnome-keyring)", count, bench::seconds(timer), "");
    return 0;
}

} // namespace

// Plays two parts: started normally it times the file store, then starts itself again with --peer
// inside a private session, and that second process times the keyring.
int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    // The count needs no floor here, as the first process passes on one that is already at least
    // 1.
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0)
        return peer(std::atoi(argv[2]));
    // The floor of 1 also keeps the mean in printLine from dividing by zero.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("keyring-bench"));
    // Every look-up logs its line, as in the program: into the scratch folder.
    plat::LogSetup logs;
    logs.folder = scratch.at(QStringLiteral("logs"));
    plat::setupLogging(logs);
    bench::printLoad("before");
    fileStore(count, scratch.at(QStringLiteral("mivo-keyring")));

    // All three tools are needed; if several are absent, the last one in the list is named.
    const char* missing = nullptr;
    for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon", "/usr/bin/secret-tool"}) {
        if (!QFile::exists(QString::fromLatin1(tool)))
            missing = tool;
    }
    if (missing) {
        std::printf("peer: skipped, %s is not installed\n", missing);
    } else {
        const QString home = scratch.at(QStringLiteral("home"));
        // The runtime folder is for its owner only, as the XDG rules ask of XDG_RUNTIME_DIR.
        const QString runtime = scratch.at(QStringLiteral("run"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        ::chmod(plat::Path::toNative(runtime).constData(), 0700);
        // On Linux this link leads to the running program, so it can be started again whatever the
        // working folder or argv[0].
        const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        // The daemon reads the password for its keyring from stdin, and its own output is dropped.
        // Status 97 stands apart from the 0 and 1 that peer() returns. The program's path arrives
        // as $0, the argument after the script, so it needs no quoting inside the script text.
        const QString script = QStringLiteral("printf 'bench\\n' | gnome-keyring-daemon --unlock --components=secrets "
                                              ">/dev/null || exit 97; exec \"$0\" --peer %1")
                                   .arg(count);
        // env replaces the home and XDG folders, then dbus-run-session starts a bus of its own,
        // runs the shell on it and ends with the shell's status.
        plat::Process session(
            QStringLiteral("/usr/bin/env"),
            {QStringLiteral("HOME=") + home, QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/.local/share"),
             QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
             QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/.cache"),
             QStringLiteral("XDG_RUNTIME_DIR=") + runtime, QStringLiteral("/usr/bin/dbus-run-session"),
             QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, self});
        // Error lines of the peer come through the same pipe and are printed with its figures.
        session.setOutputMode(plat::Process::OutputMode::Combined);
        if (!session.start()) {
            std::printf("peer: skipped, the session did not start\n");
        } else {
            const QByteArray output = session.readAllOutput();
            session.waitForExit();
            // dbus-daemon's fd-limit warning is no figure.
            for (const QByteArray& line : output.split('\n')) {
                if (!line.isEmpty() && !line.contains("Failed to set fd limit"))
                    std::printf("%s\n", line.constData());
            }
            if (session.exitStatus() == 97)
                std::printf("peer: skipped, gnome-keyring-daemon did not start\n");
        }
    }
    bench::printLoad("after");
    // Logging ends before the scratch folder, which holds the log files, goes out of scope.
    plat::shutdownLogging();
    return 0;
}
