/*
 * Turns a log call into one line of text and sends it to the log file and the system log, or to
 * stderr while no set-up is in force. With a set-up, log() passes the message to an spdlog logger,
 * and the file sink calls back into messageFrom() and lineFor() to lay out the line; without one,
 * log() builds the LogMessage itself and uses the same lineFor(). The active logger and the line
 * formatter are shared state behind one mutex, which is held just long enough to copy or swap a
 * pointer. Formatting and writing happen on the calling thread, outside that mutex.
 */
#include "platform/Log.h"

#include "platform/BlockingAllowed.h"
#include "platform/LogText.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/TrustedPlace.h"
#include "platform/XdgBaseFolder.h"

#include "platform/RollingFileSink.h"
#include "platform/SpdlogLevels.h"
#include "platform/SystemLogSink.h"
#include "platform/ThreadInfo.h"


#include <spdlog/logger.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace plat {

namespace {

// One set-up with the logger built from it. It is filled in before it is published and is const
// from then on, so a thread holding a pointer to it reads the fields without a lock.
struct ActiveLogger
{
    std::shared_ptr<spdlog::logger> logger;
    LogSetup setup;
    LogClock clock;
};

// Readers copy the pointers under the mutex and work on their copies, so a
// new set-up or formatter never pulls an object from under a writing thread.
struct LogState
{
    Mutex mutex;
    std::shared_ptr<const ActiveLogger> active MIV_GUARDED_BY(mutex);
    std::shared_ptr<const LogLineFormatter> formatter MIV_GUARDED_BY(mutex);
};

LogState& state()
{
    // Never destroyed: threads and static destructors may log during exit.
    static LogState* const instance = new LogState;
    return *instance;
}

std::shared_ptr<const ActiveLogger> activeLogger()
{
    LogState& s = state();
    MutexLock guard(s.mutex);
    return s.active;
}

std::shared_ptr<const LogLineFormatter> lineFormatter()
{
    LogState& s = state();
    MutexLock guard(s.mutex);
    return s.formatter;
}

// Flags are compared as plain ints, so an odd value such as 3 is still accepted and gets the
// letter V, as Verbose does.
QChar levelLetter(int flag)
{
    switch (flag) {
    case static_cast<int>(LogLevel::Error):
        return QLatin1Char('E');
    case static_cast<int>(LogLevel::Warning):
        return QLatin1Char('W');
    case static_cast<int>(LogLevel::Info):
        return QLatin1Char('I');
    case static_cast<int>(LogLevel::Debug):
        return QLatin1Char('D');
    default:
        return QLatin1Char('V');
    }
}

// Used until the program installs its own layout.
QString plainLine(const LogMessage& message)
{
    QString thread = message.threadId;
    if (!message.threadName.isEmpty())
        thread += QLatin1Char(':') + message.threadName;
    // All four values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a "%1" inside the message text would itself be replaced.
    return QStringLiteral("%1;%2 [%3] %4")
        .arg(message.timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), levelLetter(message.flag), thread,
             message.text);
}

// Works on its own copy of the formatter pointer, so the state mutex is free while the layout
// runs, and a formatter replaced meanwhile lives until this line is done.
QString lineFor(const LogMessage& message)
{
    const std::shared_ptr<const LogLineFormatter> formatter = lineFormatter();
    if (formatter && *formatter) {
        try {
            return (*formatter)(message);
        } catch (...) {
            // A broken layout must not cost the line.
        }
    }
    return plainLine(message);
}

// The loggers are synchronous: sinks run on the logging thread, so the
// thread's identity is read there.
LogMessage messageFrom(const spdlog::details::log_msg& msg)
{
    LogMessage message;
    message.flag = static_cast<int>(fromSpdlogLevel(msg.level));
    // Cuts the logger's time to whole milliseconds, the finest step QDateTime holds.
    message.timestamp = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch()).count());
    // Undoes the logBytes() step made in log(), so the formatter sees the same characters the
    // caller passed.
    message.text = logText(msg.payload);
    message.threadId = currentThreadIdText();
    message.threadName = currentThreadLabel();
    message.function = msg.source.funcname;
    message.file = msg.source.filename;
    message.line = msg.source.line;
    return message;
}

// The line break is added before the lock is taken and the whole line goes out in one fwrite under
// it, so lines of different threads do not mix.
void writeToStderr(const QString& line)
{
    // Never destroyed: threads may log while the process exits.
    static NoDestructor<Mutex> mutex;
    const QByteArray bytes = logBytes(line) + '\n';
    MutexLock guard(*mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

} // namespace

void log(LogLevel level, const char* function, const char* file, int line, const QString& message)
{
    if (!isLogEnabled(level))
        return;
    const int flag = static_cast<int>(level);
    const QString text = singleLineText(message);
    // The log's own file I/O is not a fault of the caller's thread.
    const ScopedAllowBlocking allowBlocking;
    // The local pointer keeps the logger and its sinks alive through the call, even if
    // shutdownLogging() or a new set-up swaps them out meanwhile.
    if (const std::shared_ptr<const ActiveLogger> active = activeLogger()) {
        const QByteArray bytes = logBytes(text);
        // The time comes from the set-up's own clock, which the file sink also gets, so line times
        // and rolling follow one clock. The text is passed as a string view, so braces in it are
        // not read as a format.
        active->logger->log(active->clock(), spdlog::source_loc{file, line, function}, toSpdlogLevel(flag),
                            spdlog::string_view_t(bytes.constData(), static_cast<size_t>(bytes.size())));
        return;
    }
    LogMessage entry;
    entry.flag = flag;
    entry.timestamp = QDateTime::currentDateTime();
    entry.text = text;
    entry.threadId = currentThreadIdText();
    entry.threadName = currentThreadLabel();
    entry.function = function;
    entry.file = file;
    entry.line = line;
    writeToStderr(lineFor(entry));
}

bool isLogEnabled(LogLevel level)
{
    // Debug, Verbose and odd flags are all refused here, so log() returns before it touches the
    // text or takes a lock.
    return level == LogLevel::Error || level == LogLevel::Warning || level == LogLevel::Info;
}

void setLogLineFormatter(LogLineFormatter formatter)
{
    std::shared_ptr<const LogLineFormatter> replacement;
    // An empty formatter is stored as a null pointer, which makes lineFor() fall back to the plain
    // layout.
    if (formatter)
        replacement = std::make_shared<const LogLineFormatter>(std::move(formatter));
    LogState& s = state();
    {
        MutexLock guard(s.mutex);
        s.formatter.swap(replacement);
    }
    // replacement now holds the old formatter and releases it here, unlocked.
}

LogLineFormatter logLineFormatter()
{
    const std::shared_ptr<const LogLineFormatter> formatter = lineFormatter();
    return formatter ? *formatter : LogLineFormatter();
}

bool setupLogging(const LogSetup& setup)
{
    const ScopedAllowBlocking allowBlocking;
    // Never in a folder another user may change: they could read the log,
    // or put a link in a log file's place.
    Error refused;
    // An empty folder name is refused before any folder is made; refused is then still null and
    // the message carries no reason.
    if (setup.folder.isEmpty() || !TrustedPlace::makeFolder(setup.folder, &refused)) {
        writeToStderr(QStringLiteral("Cannot create the log folder \"%1\"; logging to stderr%2")
                          .arg(setup.folder, refused.isNull() ? QString() : u' ' + refused.description()));
        return false;
    }
    auto active = std::make_shared<ActiveLogger>();
    active->setup = setup;
    active->clock = setup.clock ? setup.clock : LogClock([] { return std::chrono::system_clock::now(); });

    RollingFileSink::Options options;
    options.folder = setup.folder;
    options.maximumFileSize = setup.maximumFileSize;
    options.rollingFrequency = setup.rollingFrequency;
    options.maximumNumberOfLogFiles = setup.maximumNumberOfLogFiles;
    options.clock = active->clock;
    auto fileSink = std::make_shared<RollingFileSink>(
        std::move(options), [](const spdlog::details::log_msg& msg) { return lineFor(messageFrom(msg)); });
    // Both failure returns come before the swap below, so a failed call leaves the state as it
    // was.
    if (!fileSink->isOpen()) {
        writeToStderr(QStringLiteral("Cannot open the log file \"%1\": %2; logging to stderr")
                          .arg(fileSink->currentFilePath(), fileSink->errorString()));
        return false;
    }
    fileSink->set_level(spdlog::level::info);
    // The system sink takes errors alone, while the file sink takes information and above; an
    // error therefore reaches both.
    auto systemSink = std::make_shared<SystemLogSink>(setup.systemLog);
    systemSink->set_level(spdlog::level::err);

    active->logger = std::make_shared<spdlog::logger>("mivo", spdlog::sinks_init_list{fileSink, systemSink});
    active->logger->set_level(spdlog::level::info);

    // After the swap this holds the earlier set-up. It is declared outside the locked block, so
    // this function's hold on the old sinks ends after the mutex is free.
    std::shared_ptr<const ActiveLogger> previous = std::move(active);
    LogState& s = state();
    {
        MutexLock guard(s.mutex);
        s.active.swap(previous);
    }
    return true;
}

void shutdownLogging()
{
    // Must be declared before the guard: locals are destroyed in reverse order, so the mutex is
    // released first and the old logger is let go after it. A thread still writing through its own
    // copy keeps that logger alive until it finishes.
    std::shared_ptr<const ActiveLogger> previous;
    LogState& s = state();
    MutexLock guard(s.mutex);
    s.active.swap(previous);
}

std::optional<LogSetup> currentLogSetup()
{
    if (const std::shared_ptr<const ActiveLogger> active = activeLogger())
        return active->setup;
    return std::nullopt;
}

QString defaultLogFolder()
{
    return xdgBaseFolder("XDG_STATE_HOME", ".local/state") + QStringLiteral("/MIVO/logs");
}

} // namespace plat
