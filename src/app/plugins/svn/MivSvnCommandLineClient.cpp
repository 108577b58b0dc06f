/*
 * Turns each client call into one svn command line, runs it through the host and turns what svn
 * prints into records, delegate calls or an error text. A public method builds the arguments with
 * "--" before the targets. run() puts the common options in front of that "--", and runOnce()
 * starts the child and waits for it. Status, info and log output then goes to the XML reader,
 * other output through runReporting() to the delegate. A null error string means success all the
 * way through. The delegates are weak references under one mutex; the commit-times flag is atomic.
 */
#include "app/plugins/svn/MivSvnCommandLineClient.h"

#include "app/plugins/svn/IMivSvnClientHost.h"
#include "app/plugins/svn/ISvnAuthDelegate.h"
#include "app/plugins/svn/ISvnClientDelegate.h"
#include "app/plugins/svn/MivSvnStatusKind.h"
#include "app/plugins/svn/MivSvnStatusRecord.h"
#include "app/plugins/svn/MivSvnXmlReader.h"

#include <QCoreApplication>

#include <sys/stat.h>

namespace {

// A fixed translation context, so that free functions and methods look their texts up in the same
// place.
QString tr(const char* text) { return QCoreApplication::translate("MivSvnCommandLineClient", text); }

// A path as the system takes it: UTF-8, with the lone surrogates
// U+DC80..U+DCFF that stand for bytes of a name that is no UTF-8 turned back
// into those bytes (the program's lossless path form; the plug-in links
// none of the program's code).
QByteArray nativePath(const QString& path)
{
    // For example the unit U+DCE9 on its own becomes the single byte 0xE9, while a proper
    // surrogate pair is encoded whole as four bytes of UTF-8.
    QByteArray result;
    result.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // A pair is recognised at its high half and both units are consumed together, so a low
        // half in U+DC80..U+DCFF that belongs to a pair is never mistaken for a raw byte.
        const bool high =
            QChar::isHighSurrogate(unit) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode());
        if (!high && unit >= 0xDC80 && unit <= 0xDCFF) {
            result.append(char(unit - 0xDC00));
            continue;
        }
        result.append(QStringView(path).mid(i, high ? 2 : 1).toUtf8());
        if (high)
            ++i;
    }
    return result;
}

// How often a running svn is checked for the delegate's cancel.
constexpr int kCancelPollMilliseconds = 100;

// run() relies on svn failing instead of prompting: the failure text is what leads it to the auth
// delegate. The second option keeps svn from storing the credentials it is given.
const QStringList& commonOptions()
{
    static const QStringList options{QStringLiteral("--non-interactive"), QStringLiteral("--no-auth-cache")};
    return options;
}

QStringList peggedPaths(const QStringList& paths)
{
    QStringList result;
    for (const QString& path : paths)
        result.append(MivSvnCommandLineClient::pegged(path));
    return result;
}

// Takes trailing slashes off but leaves "/" itself: "/a/b//" becomes "/a/b". statusForPath()
// compares the result with the path in svn's record, so the form has to be settled before the
// call.
QString cleanPath(const QString& path)
{
    QString result = path;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

// Maps 0 to 3 onto svn's depth names, so 2 gives "--depth immediates". Any other number adds no
// option and leaves the depth to svn.
QStringList depthOption(qint64 depth)
{
    static const char* const names[] = {"empty", "files", "immediates", "infinity"};
    if (depth < 0 || depth > 3)
        return {};
    return {QStringLiteral("--depth"), QLatin1String(names[depth])};
}

// A negative revision adds no option. Revision 0 is a real one and is passed on.
QStringList revisionOption(qint64 revision)
{
    if (revision < 0)
        return {};
    return {QStringLiteral("--revision"), QString::number(revision)};
}

// svn's messages on standard error, "svn: " taken off each line.
QString errorText(const QByteArray& standardError, int exitCode)
{
    // The error code stays in the text: "svn: E170001: Denied" becomes "E170001: Denied". The
    // tests for authorisation and certificate failures search for that code.
    QStringList lines;
    for (QString line : QString::fromUtf8(standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1String("svn: ")))
            line = line.mid(5);
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    // A failed run must not give a null text, since callers take null for success; a silent
    // failure therefore reports its exit status.
    if (lines.isEmpty())
        return tr("svn ended with status %1").arg(exitCode);
    return lines.join(QLatin1Char('\n'));
}

// Goes by svn's error codes, not by the wording of the message.
bool isAuthorisationFailure(const QString& error)
{
    return error.contains(QLatin1String("E170001")) || error.contains(QLatin1String("E215004"));
}

bool isCertificateFailure(const QString& error) { return error.contains(QLatin1String("E230001")); }

// The realm an authorisation failure names: "... for '<https://host:443> realm'".
QString realmOf(const QString& error)
{
    const qsizetype open = error.indexOf(QLatin1String("'<"));
    if (open < 0)
        return QString();
    // The search starts after the opening quote, and the result keeps the angle brackets but not
    // the quotes: "for '<host> name'" gives "<host> name". Without a closing quote the result is
    // null.
    const qsizetype close = error.indexOf(QLatin1Char('\''), open + 1);
    return close > open ? error.mid(open + 1, close - open - 1) : QString();
}

// The certificate failures, in svn's bits, that the error text names.
QString trustOption(unsigned failures)
{
    // Bits add up to a comma-separated list: 2 and 8 together (10) give "expired,unknown-ca".
    QStringList names;
    if (failures & 1)
        names.append(QStringLiteral("not-yet-valid"));
    if (failures & 2)
        names.append(QStringLiteral("expired"));
    if (failures & 4)
        names.append(QStringLiteral("cn-mismatch"));
    if (failures & 8)
        names.append(QStringLiteral("unknown-ca"));
    if (failures & 0x40000000u)
        names.append(QStringLiteral("other"));
    return names.join(QLatin1Char(','));
}

// The reverse of trustOption() for svn's message: each known phrase sets its bit, and several can
// be set at once.
unsigned failuresOf(const QString& error)
{
    unsigned failures = 0;
    if (error.contains(QLatin1String("not yet valid")))
        failures |= 1;
    if (error.contains(QLatin1String("expired")))
        failures |= 2;
    if (error.contains(QLatin1String("different hostname")))
        failures |= 4;
    if (error.contains(QLatin1String("issuer is not trusted")))
        failures |= 8;
    // With no known phrase the bit for "other" is set, so the result is never 0 and trustOption()
    // always has a name to give.
    return failures ? failures : 0x40000000u;
}

} // namespace

MivSvnCommandLineClient::MivSvnCommandLineClient(IMivSvnClientHost* host, QString program)
    : m_host(host)
    , m_program(std::move(program))
{
}

// svn reads what follows the last "@" as a peg revision. "a@2" would mean "a" at revision 2;
// "a@2@" has an empty peg and names "a@2" itself. A peg revision in a URL is likewise taken as
// part of the name.
QString MivSvnCommandLineClient::pegged(const QString& path)
{
    return path.contains(QLatin1Char('@')) ? path + QLatin1Char('@') : path;
}

// Looks only at the file system and runs no svn. It climbs from the path itself towards "/" and
// stops at the first folder with a database, so in nested working copies the innermost one wins.
// Relative paths give null.
QString MivSvnCommandLineClient::workingCopyRoot(const QString& path)
{
    QString folder = cleanPath(path);
    if (!folder.startsWith(QLatin1Char('/')))
        return QString();
    // Inside the administrative folder nothing is under version control, and
    // what is not there is in no working copy.
    if (folder.contains(QLatin1String("/.svn/")) || folder.endsWith(QLatin1String("/.svn")))
        return QString();
    // lstat, so that a symbolic link counts as present even when its target is gone.
    struct stat info;
    if (::lstat(nativePath(folder).constData(), &info) != 0)
        return QString();
    for (;;) {
        if (::stat(nativePath(folder + QLatin1String("/.svn/wc.db")).constData(), &info) == 0 && S_ISREG(info.st_mode))
            return folder;
        if (folder == QLatin1String("/"))
            return QString();
        // "/a/b" goes to "/a" and then to "/". A slash at index 0 would leave an empty string, so
        // "/" is put in its place; the test above ends the loop after "/" has been tried.
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
    }
}

bool MivSvnCommandLineClient::isManaged(const QString& path) { return !workingCopyRoot(path).isNull(); }

// Runs svn once and blocks the calling thread until it ends or is cancelled. The input is what the
// child gets on standard input; only the retry with a password uses it.
MivSvnCommandLineClient::Result MivSvnCommandLineClient::runOnce(const QStringList& arguments, const QByteArray& input)
{
    QString startError;
    std::unique_ptr<IMivSvnClientHost::Child> child = m_host->start(m_program, arguments, input, &startError);
    if (!child)
        return {QByteArray(), startError.isEmpty() ? tr("svn could not be started") : startError};
    // The strong reference keeps the delegate alive for the whole wait. A delegate set meanwhile
    // is not asked about cancelling this run.
    const std::shared_ptr<ISvnClientDelegate> watcher = delegate();
    // Each wait lasts at most 100 ms before cancel is asked again. Without a delegate the loop
    // simply goes on until svn exits.
    while (!child->waitForExit(kCancelPollMilliseconds)) {
        if (watcher && watcher->cancel()) {
            child->terminate();
            return {QByteArray(), tr("The operation was cancelled")};
        }
    }
    Result result;
    result.output = child->readAllOutput();
    const QByteArray standardError = child->readAllError();
    // The exit code alone decides about failure: messages on standard error with status 0 are
    // dropped. The output is kept on failure too, so that progress made before the error can still
    // be reported.
    if (child->exitCode() != 0)
        result.error = errorText(standardError, child->exitCode());
    return result;
}

// Runs the command and, if svn refuses the credentials or the certificate, asks the auth delegate
// and runs it a second time. The second result is final whatever it is. When there is no delegate
// or it declines, the first error is returned.
MivSvnCommandLineClient::Result MivSvnCommandLineClient::run(QStringList arguments)
{
    // Options go before the first "--"; what follows are targets.
    const qsizetype targets = arguments.indexOf(QStringLiteral("--"));
    // Inserts from last to first at one fixed index, which keeps the options in order: with "--"
    // at 3, inserting b and then a gives a, b, "--". It works on a copy, so the index stays valid
    // for the retry.
    const auto withOptions = [&](const QStringList& options) {
        QStringList result = arguments;
        for (qsizetype i = options.size() - 1; i >= 0; --i)
            result.insert(targets < 0 ? result.size() : targets, options[i]);
        return result;
    };
    const QStringList plain = withOptions(commonOptions());
    Result result = runOnce(plain, QByteArray());
    if (result.error.isNull())
        return result;

    // Only the fetch happens under the lock. The prompts below may wait for the user, and holding
    // the mutex that long would block delegate() and both setters.
    std::shared_ptr<ISvnAuthDelegate> auth;
    {
        plat::MutexLock guard(m_delegatesLock);
        auth = m_authDelegate.lock();
    }
    if (!auth)
        return result;
    if (isAuthorisationFailure(result.error)) {
        const IAuthDataPtr data = auth->createAuthDataObject();
        if (!data)
            return result;
        // The realm is set before the prompt, and the data object then carries the user name and
        // password back.
        data->setRealm(realmOf(result.error));
        if (!auth->simplePrompt(data, data->realm()))
            return result;
        QStringList options = commonOptions();
        options << QStringLiteral("--username") << data->user() << QStringLiteral("--password-from-stdin");
        // svn reads the password from standard input as a line, hence the newline.
        return runOnce(withOptions(options), data->password().toUtf8() + '\n');
    }
    if (isCertificateFailure(result.error)) {
        MivSvnServerCertInfo info;
        info.realm = realmOf(result.error);
        info.hostname = info.realm;
        const std::optional<MivAuthCredTrust> trust = auth->serverTrustPromptForCert(info, info.realm);
        if (!trust)
            return result;
        // The failures the delegate accepted are used; if it gives 0, those named in svn's message
        // take their place.
        const unsigned failures = trust->acceptedFailures() ? trust->acceptedFailures() : failuresOf(result.error);
        QStringList options = commonOptions();
        options << QStringLiteral("--trust-server-cert-failures=%1").arg(trustOption(failures));
        return runOnce(withOptions(options), QByteArray());
    }
    return result;
}

// The lines are parsed after svn has ended, so notifications arrive together and on the calling
// thread. They are sent for a failed command as well, for what it did before failing.
QString MivSvnCommandLineClient::runReporting(MivSvnOutputLines::Command command, QStringList arguments)
{
    const Result result = run(std::move(arguments));
    if (const std::shared_ptr<ISvnClientDelegate> watcher = delegate()) {
        for (const ISvnNotificationPtr& notification : MivSvnOutputLines::parseOutput(command, result.output))
            watcher->notify(notification, notification->path());
    }
    return result.error;
}

// Overrides the setting for this one svn run and leaves the user's configuration file alone.
// Nothing is added while the flag is off.
QStringList MivSvnCommandLineClient::commitTimesOption() const
{
    if (!m_lastCommitTimes.load())
        return {};
    return {QStringLiteral("--config-option"), QStringLiteral("config:miscellany:use-commit-times=yes")};
}

// Asks for the one entry only, with unchanged and ignored ones included, and returns null on
// failure. The error pointer may be null.
ISvnStatusPtr MivSvnCommandLineClient::statusForPath(const QString& path, QString* error)
{
    const QString target = cleanPath(path);
    const Result result = run({QStringLiteral("status"), QStringLiteral("--xml"), QStringLiteral("--verbose"),
                               QStringLiteral("--no-ignore"), QStringLiteral("--depth"), QStringLiteral("empty"),
                               QStringLiteral("--"), pegged(target)});
    QString readError;
    std::optional<QList<ISvnStatusPtr>> records;
    if (result.error.isNull())
        records = MivSvnXmlReader::readStatus(result.output, target, &readError);
    else
        readError = result.error;
    // The first record has to be for the path asked about; a record for another path counts as no
    // status.
    if (!records || records->isEmpty() || records->first()->path() != target) {
        if (error)
            *error = readError.isEmpty() ? tr("svn reported no status for %1").arg(target) : readError;
        return nullptr;
    }
    return records->first();
}

// Without recurse the folder and its direct children are listed. The records are appended to what
// result already holds, and on an error result is left as it was.
QString MivSvnCommandLineClient::status(const QString& path, bool recurse, bool update, QList<ISvnStatusPtr>& result)
{
    const QString target = cleanPath(path);
    QStringList arguments{
        QStringLiteral("status"),    QStringLiteral("--xml"),
        QStringLiteral("--verbose"), QStringLiteral("--no-ignore"),
        QStringLiteral("--depth"),   recurse ? QStringLiteral("infinity") : QStringLiteral("immediates")};
    // This makes svn contact the repository; without it the status comes from the working copy
    // alone.
    if (update)
        arguments.append(QStringLiteral("--show-updates"));
    arguments << QStringLiteral("--") << pegged(target);
    const Result run = this->run(arguments);
    if (!run.error.isNull())
        return run.error;
    QString readError;
    std::optional<QList<ISvnStatusPtr>> records = MivSvnXmlReader::readStatus(run.output, target, &readError);
    if (!records)
        return readError;
    result.append(*records);
    return QString();
}

QString MivSvnCommandLineClient::add(const QString& path, bool recurse)
{
    // Without recurse the depth is "empty", so a folder is added without its contents.
    return runReporting(MivSvnOutputLines::Command::Add,
                        {QStringLiteral("add"), QStringLiteral("--depth"),
                         recurse ? QStringLiteral("infinity") : QStringLiteral("empty"), QStringLiteral("--"),
                         pegged(cleanPath(path))});
}

QString MivSvnCommandLineClient::commit(const QStringList& paths, const QString& message, bool recurse)
{
    // The message is an argument of its own right after its option, so spaces and line breaks in
    // it need no quoting.
    QStringList arguments{QStringLiteral("commit"),
                          QStringLiteral("--message"),
                          message,
                          QStringLiteral("--depth"),
                          recurse ? QStringLiteral("infinity") : QStringLiteral("empty"),
                          QStringLiteral("--")};
    return runReporting(MivSvnOutputLines::Command::Commit, arguments + peggedPaths(paths));
}

QString MivSvnCommandLineClient::lock(const QStringList& paths, const QString& message)
{
    QStringList arguments{QStringLiteral("lock"), QStringLiteral("--message"), message, QStringLiteral("--")};
    return runReporting(MivSvnOutputLines::Command::Lock, arguments + peggedPaths(paths));
}

QString MivSvnCommandLineClient::unlock(const QStringList& paths)
{
    return runReporting(MivSvnOutputLines::Command::Unlock,
                        QStringList{QStringLiteral("unlock"), QStringLiteral("--")} + peggedPaths(paths));
}

QString MivSvnCommandLineClient::revert(const QStringList& paths, bool recurse)
{
    QStringList arguments{QStringLiteral("revert"), QStringLiteral("--depth"),
                          recurse ? QStringLiteral("infinity") : QStringLiteral("empty"), QStringLiteral("--")};
    return runReporting(MivSvnOutputLines::Command::Revert, arguments + peggedPaths(paths));
}

QString MivSvnCommandLineClient::remove(const QStringList& paths, bool force)
{
    QStringList arguments{QStringLiteral("delete")};
    if (force)
        arguments.append(QStringLiteral("--force"));
    arguments.append(QStringLiteral("--"));
    return runReporting(MivSvnOutputLines::Command::Remove, arguments + peggedPaths(paths));
}

QString MivSvnCommandLineClient::cleanup(const QString& path)
{
    return runReporting(MivSvnOutputLines::Command::Other,
                        {QStringLiteral("cleanup"), QStringLiteral("--"), pegged(cleanPath(path))});
}

// Like status(), appends to result only once the output has been read without an error.
QString MivSvnCommandLineClient::info(const QString& path, bool recurse, bool update, QList<MivSvnInfo>& result)
{
    const QString target = cleanPath(path);
    const Result run = this->run({QStringLiteral("info"), QStringLiteral("--xml"), QStringLiteral("--depth"),
                                  recurse ? QStringLiteral("infinity") : QStringLiteral("empty"), QStringLiteral("--"),
                                  pegged(target)});
    if (!run.error.isNull())
        return run.error;
    QString readError;
    std::optional<QList<MivSvnInfo>> records = MivSvnXmlReader::readInfo(run.output, target, &readError);
    if (!records)
        return readError;
    result.append(*records);
    return QString();
}

QString MivSvnCommandLineClient::logsForPath(const QString& pathOrUrl, int limit, bool strict, bool inclMerged,
                                             qint64 from, qint64 to)
{
    // Only absolute paths are cleaned; anything else, such as a URL, goes to svn unchanged apart
    // from the "@".
    const QString target = pathOrUrl.startsWith(QLatin1Char('/')) ? cleanPath(pathOrUrl) : pathOrUrl;
    // A negative start means HEAD and a negative end becomes 0, so from -1 to -1 asks for
    // "HEAD:0", the whole history with the newest first.
    QStringList arguments{QStringLiteral("log"), QStringLiteral("--xml"), QStringLiteral("--verbose"),
                          QStringLiteral("--revision"),
                          QStringLiteral("%1:%2").arg(from < 0 ? QStringLiteral("HEAD") : QString::number(from),
                                                      QString::number(std::max<qint64>(to, 0)))};
    // A limit of 0 or less means no limit.
    if (limit > 0)
        arguments << QStringLiteral("--limit") << QString::number(limit);
    if (strict)
        arguments.append(QStringLiteral("--stop-on-copy"));
    if (inclMerged)
        arguments.append(QStringLiteral("--use-merge-history"));
    arguments << QStringLiteral("--") << pegged(target);
    const Result run = this->run(arguments);
    if (!run.error.isNull())
        return run.error;
    QString readError;
    const std::optional<QList<MivSvnLogsData>> entries = MivSvnXmlReader::readLog(run.output, &readError);
    if (!entries)
        return readError;
    // The entries go to the delegate one by one, in svn's order, after the whole log has been
    // read. Without a delegate they are dropped and the call still succeeds.
    if (const std::shared_ptr<ISvnClientDelegate> watcher = delegate()) {
        for (const MivSvnLogsData& entry : *entries)
            watcher->logs(entry, target);
    }
    return QString();
}

QString MivSvnCommandLineClient::checkout(const QString& path, const QString& url, qint64 depth, bool externals,
                                          qint64 revision)
{
    QStringList arguments{QStringLiteral("checkout")};
    // Each of these lists may be empty, which leaves that choice to svn.
    arguments << depthOption(depth) << revisionOption(revision) << commitTimesOption();
    if (externals)
        arguments.append(QStringLiteral("--ignore-externals"));
    arguments << QStringLiteral("--") << pegged(url) << pegged(cleanPath(path));
    return runReporting(MivSvnOutputLines::Command::Checkout, arguments);
}

QString MivSvnCommandLineClient::update(const QString& path, qint64 depth, bool externals, qint64 revision)
{
    QStringList arguments{QStringLiteral("update")};
    arguments << depthOption(depth) << revisionOption(revision) << commitTimesOption();
    if (externals)
        arguments.append(QStringLiteral("--ignore-externals"));
    arguments << QStringLiteral("--") << pegged(cleanPath(path));
    return runReporting(MivSvnOutputLines::Command::Update, arguments);
}

// Returns the previous setting, swapped in one atomic step. It takes effect with the next checkout
// or update whose arguments are built.
bool MivSvnCommandLineClient::setLastCommitProperty(bool lastCommitTimes)
{
    return m_lastCommitTimes.exchange(lastCommitTimes);
}

// Null when no delegate was set or it has since been destroyed, so callers test the result. The
// returned reference keeps it alive while they use it.
std::shared_ptr<ISvnClientDelegate> MivSvnCommandLineClient::delegate() const
{
    plat::MutexLock guard(m_delegatesLock);
    return m_delegate.lock();
}

// Only a weak reference is kept: the caller has to own the delegate for as long as it should be
// called.
void MivSvnCommandLineClient::setDelegate(const std::shared_ptr<ISvnClientDelegate>& delegate)
{
    plat::MutexLock guard(m_delegatesLock);
    m_delegate = delegate;
}

void MivSvnCommandLineClient::setAuthDelegate(const std::shared_ptr<ISvnAuthDelegate>& delegate)
{
    plat::MutexLock guard(m_delegatesLock);
    m_authDelegate = delegate;
}
