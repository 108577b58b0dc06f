/*
 * Carries out the FTP requests of a remote item and turns their failures into errors.
 * headerOnlyRequest and quote go the same way: take the connection's lock, prepare the URL, reset
 * and configure the handle, add their own options, perform, then clear the pointers into their
 * stack frame. connect logs in with a header-only request and then asks for the server's features,
 * which decide the commands sent next. Connection, encoding and mode sit in a settings record that
 * a folder's children share, and a connection lists its items so that a reconnection reaches them.
 */
#include "FileData/NetFileData/MivFtpFileData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivFtpServerReply.h"
#include "FileData/NetFileData/MivFtpTranscript.h"
#include "platform/CertificateAuthority.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/NotificationBus.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QTimeZone>

#include <cstdio>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivFtpFileData", text); }

constexpr long kResponseTimeoutSeconds = 10;
constexpr long kConnectTimeoutSeconds = 10;

// Verbose libcurl writes its own lines to this stream: kept open for the
// whole run, as any handle may write to it until it is reset.
FILE* devNull()
{
    static FILE* const stream = std::fopen("/dev/null", "a");
    return stream;
}

// libcurl's version and the libraries it uses that an FTP request may
// reach, as curl_version() names them. Not curl_version() itself: it also
// names the LDAP library, and asking that library its version loads every
// SASL plug-in on the system, tens of milliseconds of each program start.
QString curlVersionText()
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info)
        return QStringLiteral("unknown");
    QStringList parts{QStringLiteral("libcurl/") + QLatin1String(info->version)};
    // A library that libcurl was built without has a null version, and its part is left out.
    const auto add = [&parts](const char* prefix, const char* version) {
        if (version && *version)
            parts << QLatin1String(prefix) + QLatin1String(version);
    };
    add("", info->ssl_version);
    add("zlib/", info->libz_version);
    // The struct has grown with libcurl's releases: a later field may be read only when age says
    // that the library running now fills it in.
    if (info->age >= CURLVERSION_FIFTH)
        add("brotli/", info->brotli_version);
    if (info->age >= CURLVERSION_EIGHTH)
        add("zstd/", info->zstd_version);
    if (info->age >= CURLVERSION_THIRD)
        add("libidn2/", info->libidn);
    if (info->age >= CURLVERSION_FOURTH)
        add("", info->libssh_version);
    if (info->age >= CURLVERSION_SIXTH)
        add("nghttp2/", info->nghttp2_version);
    return parts.join(QLatin1Char(' '));
}

void logCurlVersionOnce()
{
    // The initializer of a local static runs once, even when several threads make their first
    // items together, so a listing with thousands of children still logs one line.
    static const bool logged = [] {
        MIV_LOG_INFO(QStringLiteral("===> CURL VERSION USED: %1").arg(curlVersionText()));
        return true;
    }();
    (void)logged;
}

// Reports the whole chunk as consumed: a smaller count would make libcurl end the request with a
// write error.
size_t discardReplyBytes(char*, size_t size, size_t count, void*) { return size * count; }

// CR, LF or NUL inside a command would end it and start another one.
bool holdsLineBreakOrNul(const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return true;
    }
    return false;
}

// The path of an item URL as text: item URLs carry UTF-8 escapes; escapes
// that are no UTF-8 are already the server's own bytes, read in its encoding.
QString decodedPath(const QUrl& url, quint64 encoding)
{
    // A fully encoded path is plain ASCII, so toLatin1 loses nothing. The unescaped bytes are
    // tried as UTF-8 first: %C3%A9 is read as "é" that way, while a lone %E9 is no UTF-8 and is
    // read in the server's encoding instead.
    const QByteArray raw = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    QString text = plat::TextEncoding::decode(raw, plat::TextEncoding::kUTF8);
    if (text.isNull())
        text = plat::TextEncoding::decode(raw, encoding);
    // Null when neither encoding fits; prepareURL then refuses the request.
    return text;
}

} // namespace

plat::Error MivFtpFileData::textCannotBeEncodedError() const
{
    const quint64 enc = encoding();
    const plat::TextEncodingInfo* info = plat::TextEncoding::find(enc);
    // An encoding that is not in the table, or has no display name there, is told by its number.
    const QString name = info && !info->displayName.isEmpty() ? info->displayName : tr("number %1").arg(enc);
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        kFtpTextCannotBeEncoded,
        tr("Text cannot be encoded in the connection's encoding, %1. Command cannot be processed").arg(name));
}

plat::Error MivFtpFileData::lineBreakError()
{
    // The code is the same as for text that cannot be encoded, so a caller that tests the code
    // treats both alike; only the message differs.
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        kFtpTextCannotBeEncoded, tr("A name holding a line break cannot be sent to the server. Command cannot be processed"));
}

// --- Set-up of every request ---

void configureCurlHandle(CURL* handle, bool keepAlive, int mode, MivFtpFileData* item)
{
    configureCurlHandle(handle, keepAlive, mode, item, MivFtpCurlOptions::current());
}

// Brings the handle to the common starting state of a request. It must run before a request sets
// its own options, because the reset wipes them, and under the connection's lock, because the
// handle is shared. A null item gets neither TLS nor a transcript owner.
void configureCurlHandle(CURL* handle, bool keepAlive, int mode, MivFtpFileData* item, MivFtpCurlOptions& options)
{
    if (!handle)
        return;
    // Drops whatever the previous request left set. libcurl keeps its live connections across a
    // reset, so the login survives.
    options.reset(handle);
    if (item && item->requiresTls()) {
        // The password crosses this connection: the server must prove who
        // it is, against the system's authorities or the configured file.
        options.setLong(handle, CURLOPT_USE_SSL, CURLUSESSL_ALL);
        // Two separate checks: the first asks for a chain up to a known authority, the second (2)
        // that the certificate names this host. Without the second, a valid certificate of some
        // other host would pass.
        options.setLong(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        options.setLong(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        options.setLong(handle, CURLOPT_FTPSSLAUTH, CURLFTPAUTH_DEFAULT);
        // With no file configured the name is empty, the option stays unset, and libcurl uses its
        // default authorities.
        const QByteArray caFile = QFile::encodeName(MivFtpFileData::certificateAuthorityFile());
        if (!caFile.isEmpty())
            options.setString(handle, CURLOPT_CAINFO, caFile.constData());
    }
    // The two options go together: without keep-alive a request neither takes up an open
    // connection nor leaves its own behind, so each one logs in anew.
    options.setLong(handle, CURLOPT_FRESH_CONNECT, keepAlive ? 0L : 1L);
    options.setLong(handle, CURLOPT_FORBID_REUSE, keepAlive ? 0L : 1L);
    // PASV and PORT, which modes 3 and 4 use, cannot carry an IPv6 address.
    options.setLong(handle, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    // One CWD for the whole folder path instead of one for each of its parts: for a/b/c.txt a
    // single "CWD a/b".
    options.setLong(handle, CURLOPT_FTP_FILEMETHOD, CURLFTPMETHOD_SINGLECWD);
    // The mode decides how the data connection is made: 1 is passive and tries EPSV before PASV, 2
    // is active and tries EPRT before PORT, 3 is passive with PASV alone, 4 active with PORT
    // alone. Setting CURLOPT_FTPPORT is what makes a request active; "-" leaves the choice of the
    // local address to libcurl. With any other number libcurl's defaults stay.
    switch (mode) {
    case 1:
        options.setLong(handle, CURLOPT_FTP_USE_EPSV, 1L);
        options.setLong(handle, CURLOPT_FTP_USE_EPRT, 0L);
        break;
    case 2:
        options.setLong(handle, CURLOPT_FTP_USE_EPSV, 0L);
        options.setString(handle, CURLOPT_FTPPORT, "-");
        options.setLong(handle, CURLOPT_FTP_USE_EPRT, 1L);
        break;
    case 3:
        options.setLong(handle, CURLOPT_FTP_USE_EPSV, 0L);
        options.setLong(handle, CURLOPT_FTP_USE_EPRT, 0L);
        break;
    case 4:
        options.setLong(handle, CURLOPT_FTP_USE_EPSV, 0L);
        options.setString(handle, CURLOPT_FTPPORT, "-");
        options.setLong(handle, CURLOPT_FTP_USE_EPRT, 0L);
        break;
    default:
        break;
    }
    // Limits the wait for a single reply of the server, not the length of a transfer. When it runs
    // out, the request ends with CURLE_OPERATION_TIMEDOUT, the one result operationPerform tries
    // again.
    options.setLong(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
    // A header-only request on a file gets "Last-Modified" and
    // "Content-Length" lines as its body: libcurl's default writer would
    // print them on stdout. Requests that want bytes set their own.
    options.setWriteFunction(handle, &discardReplyBytes);
    // libcurl never prints on its own: the terminal of a user who started
    // the program there would show the conversation.
    options.setPointer(handle, CURLOPT_STDERR, devNull());
    // The conversation passes the debug callback always: a failed request
    // is told with the server's own reply, and it goes to the transfer log
    // only while the item's log is on.
    options.setLong(handle, CURLOPT_VERBOSE, 1L);
    // The callback gets the item as its user data, so the item must be alive whenever the handle
    // performs. quote() replaces this pair when it has a collector.
    options.setDebugFunction(handle, &TranscriptCallback);
    options.setPointer(handle, CURLOPT_DEBUGDATA, item);
    // No credential option: user and password travel inside the URL. No
    // proxy option either: libcurl reads ftp_proxy itself.
}

namespace {

// The password where it stands as itself in outside text, as typed or as a
// URL carries it.
QString withoutPassword(QString text, const QString& password)
{
    // An empty text is found at every position, and the loop would scatter masks all over the
    // message.
    if (password.isEmpty())
        return text;
    const QString mask = QStringLiteral("*****");
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(password));
    // Reads the text by reference, so the neighbours are checked in the text as masked so far. A
    // position before the start or past the end counts as a boundary.
    const auto isWordCharacter = [&text](qsizetype at) {
        return at >= 0 && at < text.size() && text.at(at).isLetterOrNumber();
    };
    // Both spellings are searched: the password "a b" is also masked where a URL shows it as
    // "a%20b".
    for (const QString& form : {password, encoded}) {
        for (qsizetype at = text.indexOf(form); at >= 0; at = text.indexOf(form, at)) {
            // Only the password itself: the same letters inside a longer
            // word ("p" in "operation") are that word's.
            if (isWordCharacter(at - 1) || isWordCharacter(at + form.size())) {
                // Moves on by one character and not by the length of the form, since an occurrence
                // that stands alone may overlap the rejected one.
                ++at;
                continue;
            }
            text.replace(at, form.size(), mask);
            // Continues behind the mask: a password of "*" would otherwise be found inside its own
            // mask again and again.
            at += mask.size();
        }
    }
    return text;
}

} // namespace

// Chooses the message in three steps: libcurl's error buffer or a numbered text, then our own
// words for the codes listed, then the server's refusal for a refused folder or file. The error's
// code stays the CURLcode, which connect() and isLocationError() compare.
plat::Error makeFtpError(CURLcode code, const char* errorBuffer, const QString& host, const QString& password)
{
    // Only what libcurl wrote may hold the password (a server's reply, a
    // URL with its user information): our own texts never do.
    QString message =
        errorBuffer && *errorBuffer ? withoutPassword(QString::fromUtf8(errorBuffer).trimmed(), password) : QString();
    if (message.isEmpty())
        message = tr("FTP operation failed - error code: (%1)").arg(int(code));
    // A code without a case keeps the text chosen above.
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        message = tr("FTP client couldn't connect to remote server");
        break;
    case CURLE_REMOTE_ACCESS_DENIED:
        message = tr("FTP Server denied you to change to the given directory");
        break;
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_COULDNT_RETR_FILE:
        message = tr("FTP no data was received or received only partial file");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        message = tr("FTP operation timeout was reached");
        break;
    case CURLE_LOGIN_DENIED:
        message = tr("FTP user, password or similar was not accepted and we failed to login");
        break;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        message = tr("FTP remote file not found");
        break;
    // libcurl's own words for these name a socket error number that is
    // often stale ("response reading failed (errno: 115)").
    case CURLE_RECV_ERROR:
        message = tr("The connection to the FTP server was lost while receiving from it.");
        break;
    case CURLE_SEND_ERROR:
        message = tr("The connection to the FTP server was lost while sending to it.");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        // The message so far, libcurl's reason, becomes the second argument. Both are filled in by
        // one call, so a "%2" that happened to be in the host would not be taken for a
        // placeholder.
        message = tr("The certificate of the server \"%1\" could not be verified: %2").arg(host, message);
        break;
    default:
        break;
    }
    // A refused folder or file is told in the server's own words ("550 No
    // such file or directory"), which say more than the library's.
    if (code == CURLE_REMOTE_ACCESS_DENIED || code == CURLE_REMOTE_FILE_NOT_FOUND) {
        // This text comes straight from the server and has not been through the masking above.
        // When no refusal was kept, the message from the switch stands.
        if (const QString reply = MivFtpServerReply::lastRefusal(); !reply.isEmpty())
            message = withoutPassword(reply, password);
    }
    MIV_LOG_ERROR(QStringLiteral("%1: FTP session failed (error code: %2): %3")
                      .arg(QStringLiteral("_makeError"))
                      .arg(int(code))
                      .arg(message));
    return plat::Error(QString::fromLatin1(MivRemoteFileErrorDomain), qint64(code), message);
}

// The user data is the std::function that quote() put in CURLOPT_DEBUGDATA. The data carries no
// terminating zero, so the size goes along with it. libcurl expects 0 as the answer.
int QuoteDebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* collector)
{
    if (collector && data)
        (*static_cast<const MivFtpFileData::Collector*>(collector))(type, data, size);
    return 0;
}

// --- Reply collector ---

void MivFtpReplyCollector::add(curl_infotype type, const char* data, size_t size)
{
    // Only the server's replies on the control connection matter here; once the limit was passed,
    // nothing more is taken in.
    if (type != CURLINFO_HEADER_IN || m_overflowed)
        return;
    // A call may bring part of a line or several lines. After "211-Fe" nothing is complete and the
    // bytes wait; when "atures\r\n UTF8\r\n" follows, the loop yields "211-Features" and " UTF8".
    m_pending.append(data, qsizetype(size));
    if (m_bytes + m_pending.size() > kLimit) {
        // A reply this large is hostile: go on as if it offered nothing.
        m_overflowed = true;
        m_lines.clear();
        m_pending.clear();
        return;
    }
    qsizetype start = 0;
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        QByteArray bytes = m_pending.mid(start, end - start);
        start = end + 1;
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        // The 2 stands for the CR LF. Lines that are not kept count as well, so the limit covers
        // the whole conversation and not just the feature list.
        m_bytes += bytes.size() + 2;
        QString line = plat::TextEncoding::decode(bytes, m_encoding);
        if (line.isNull())
            continue;
        if (line.startsWith(QLatin1String("211-"))) {
            m_lines = {line};
            m_collecting = true;
        } else if (m_collecting) {
            m_lines.append(line);
            // "211 " with a space is the last line of the reply. It is still kept, but the replies
            // to later commands are not.
            if (line.startsWith(QLatin1String("211 ")))
                m_collecting = false;
        }
    }
    // Only the finished lines go; the start of an incomplete one stays for the next call.
    m_pending.remove(0, start);
}

QStringList MivFtpReplyCollector::lines() const { return m_overflowed ? QStringList() : m_lines; }

// Takes the names out of a FEAT reply, whose feature lines begin with one space. "211-Features:",
// " MLST type*;size*;", " UTF8", "211 End" give "MLST", "MLST type*;size*;", "UTF8". The bare
// "MLST" is added because the server's own line carries its facts, and callers look for the exact
// name.
QStringList ftpFeatureList(const QStringList& lines)
{
    QStringList features;
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1String("211")))
            continue;
        if (line.startsWith(QLatin1String(" MLST")))
            features.append(QStringLiteral("MLST"));
        features.append(line.mid(1));
    }
    return features;
}

// The commands that follow FEAT, in the order they are sent. contains() compares whole entries, so
// only a line that is exactly "UTF8" or "CLNT" counts; with no features at all just SYST remains.
QStringList ftpPostFeatureCommands(const QStringList& features)
{
    QStringList commands{QStringLiteral("SYST")};
    if (features.contains(QStringLiteral("UTF8")))
        commands.append(QStringLiteral("OPTS UTF8 ON"));
    if (features.contains(QStringLiteral("CLNT")))
        commands.append(QStringLiteral("CLNT MIVO"));
    return commands;
}

// --- The item ---

MivFtpFileData::MivFtpFileData(const QUrl& url) : MivRemoteFileData(url) { logCurlVersionOnce(); }

MivFtpFileData::MivFtpFileData(const DerivedName& derived) : MivRemoteFileData(derived) { logCurlVersionOnce(); }

MivFtpFileData::~MivFtpFileData() = default;

QString MivFtpFileData::remoteType() { return QString::fromLatin1(ksFtpRemoteType); }
QString MivFtpFileData::itemRemoteType() const { return remoteType(); }
bool MivFtpFileData::requiresTls() const { return false; }

void MivFtpFileData::setCertificateAuthorityFile(const QString& path) { plat::CertificateAuthority::setFile(path); }

QString MivFtpFileData::certificateAuthorityFile() { return plat::CertificateAuthority::file(); }

void MivFtpFileData::didCreateWithURL(bool withRefresh)
{
    MivRemoteFileData::didCreateWithURL(withRefresh);
    // Comes after the base's own set-up, so this value is the one that stands.
    setFolder(true);
}

// The single observer in observeReconnections() serves the FTP items through their connection's
// list.
bool MivFtpFileData::observesReconnectionsItself() const { return false; }

// Compares the connection objects, not the servers: two items on the same host with a connection
// each are not on the same one, and neither are two items without any.
bool MivFtpFileData::checkSameConnectionAs(const MivRemoteFileData& other) const
{
    const auto* ftp = dynamic_cast<const MivFtpFileData*>(&other);
    const MivFtpConnectionPtr mine = con();
    return ftp && mine && mine == ftp->con();
}

bool MivFtpFileData::isKindOfClassOf(const MivRemoteFileData& item) const
{
    // Items of both kinds on one connection take over each other's password.
    return dynamic_cast<const MivFtpFileData*>(&item) != nullptr;
}

bool MivFtpFileData::openRootForOwner(const MivFileDataPtr& owner)
{
    // With an owner the item gets its own URL and a new connection, so its requests do not share a
    // handle with the owner's. Both are set before the base opens the item, which then works with
    // them. The new connection has no handle yet; connect() opens it.
    if (owner) {
        setFileURL(suburlForPath(QString()));
        setConnection(std::make_shared<MivFtpConnection>());
    }
    return MivRemoteFileData::openRootForOwner(owner);
}

CURLcode MivFtpFileData::operationPerform(char* errorBuffer, const MivFtpConnectionPtr& connection, plat::Error* error,
                                          int retries)
{
    // CURLE_OK here, and below for a missing handle, means only that nothing was run.
    // headerOnlyRequest and quote therefore check the connection and the handle themselves before
    // they set anything up.
    if (retries < 1 || !connection)
        return CURLE_OK;
    plat::RecursiveMutexLock guard(connection->lock());
    CURL* handle = connection->handle();
    if (!handle)
        return CURLE_OK;
    CURLcode result = connection->perform();
    // retries counts the first perform too: 2 allows one repetition, 1 none. Any result other than
    // a timeout ends the loop at once.
    for (int attempt = 1; result == CURLE_OPERATION_TIMEDOUT && attempt < retries; ++attempt) {
        MIV_LOG_WARN(QStringLiteral("Connection error (timeout): %1").arg(int(result)));
        result = connection->perform();
    }
    // The error is filled in only when the caller gave both a buffer and a place for it; otherwise
    // the result code is all it learns.
    if (result != CURLE_OK && errorBuffer && error) {
        *error = makeFtpError(result, errorBuffer, host(), password());
        MIV_LOG_ERROR(QStringLiteral("FTP operation perform error: %1").arg(error->description()));
    }
    return result;
}

CURLcode MivFtpFileData::operationPerform(char* errorBuffer, const MivFtpConnectionPtr& connection, plat::Error* error)
{
    return operationPerform(errorBuffer, connection, error, 2);
}

// Logs in if needed and asks about the URL without transferring data. What libcurl learned stays
// on the handle afterwards, so a caller that wants to read it must hold the connection's lock
// around this call and the reading. Without a connection or handle it answers false and leaves the
// error untouched.
bool MivFtpFileData::headerOnlyRequest(const QUrl& url, const MivFtpConnectionPtr& connection, plat::Error* error)
{
    if (!connection)
        return false;
    plat::RecursiveMutexLock guard(connection->lock());
    CURL* handle = connection->handle();
    if (!handle)
        return false;
    // Done before the handle is touched: a name the encoding cannot hold ends here, with nothing
    // sent.
    const QByteArray prepared = prepareURL(url);
    if (prepared.isNull()) {
        plat::Error::assign(error, textCannotBeEncodedError());
        return false;
    }
    configureCurlHandle(handle, keepAlive(), mode(), this);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    MivFtpCurlOptions& options = MivFtpCurlOptions::current();
    options.setString(handle, CURLOPT_URL, prepared.constData());
    options.setLong(handle, CURLOPT_NOPROGRESS, 1L);
    options.setLong(handle, CURLOPT_NOBODY, 1L);
    // Makes libcurl ask for the modification time of a file, which can then be read off the
    // handle.
    options.setLong(handle, CURLOPT_FILETIME, 1L);
    options.setPointer(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    options.setLong(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    options.setPointer(handle, CURLOPT_POSTQUOTE, nullptr);
    // A single attempt: a silent server costs one timeout here, not two.
    const CURLcode result = operationPerform(errorBuffer, connection, error, 1);
    // The buffer lives on this stack frame only.
    options.setPointer(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (result == CURLE_OK)
        setInfoFetched(true);
    return result == CURLE_OK;
}

// Answers 0 when connected, 1 when the login was refused and the caller is interactive, and 2 for
// any other failure. With 1 nothing is shown and the error stays untouched, so the caller can ask
// for other credentials and try again.
int MivFtpFileData::connect(bool interactive, plat::Error* error)
{
    MIV_LOG_INFO(QStringLiteral("--- FTP CONNECT interactive - %1: %2").arg(int(interactive)).arg(description()));
    const MivFtpConnectionPtr connection = con();
    if (!connection)
        return 2;
    int result = 2;
    {
        plat::RecursiveMutexLock guard(connection->lock());
        // Already connected: no request, no notification and no second look at the features.
        if (connection->connected())
            return 0;
        if (!connection->handle())
            connection->doOpenHandle();
        // Asks for "/" and not for the item's own path, which keeps the login apart from the
        // question whether the item's folder can be entered.
        const QUrl url = suburlForPath(QStringLiteral("/"));
        if (connection->connected()) {
            plat::Error failure;
            const bool ok = headerOnlyRequest(url, connection, &failure);
            // makeFtpError stored the CURLcode as the error's code, so it can be turned back and
            // compared below.
            const CURLcode code = ok ? CURLE_OK : CURLcode(failure.code());
            if (ok) {
                // Read off the handle before any other request can use it.
                refreshInfo(connection);
                result = 0;
            } else if (interactive && code == CURLE_LOGIN_DENIED) {
                result = 1;
            } else if (code == CURLE_REMOTE_ACCESS_DENIED) {
                // Asked once more as the item's own folder; a second refusal
                // is shown, as any failed refresh is.
                result = refreshData(true) ? 0 : 2;
            } else {
                MIV_LOG_ERROR(QStringLiteral("FTP Connect error: %1").arg(failure.description()));
                // A caller that passed an error gets it and shows it itself; otherwise it is
                // presented here, so it is not told twice.
                if (error)
                    *error = failure;
                else
                    MivErrorPresenter::presentError(failure);
            }
        }
        MIV_LOG_INFO(QStringLiteral("--- FTP CONNECT --- DONE !"));
    }
    // The lock taken above is given back by now. A failed attempt closes the connection, so the
    // next connect() starts with a fresh handle and not with one that only looks connected.
    if (result != 0) {
        close();
        return result;
    }
    // Reached only after a successful login. The features come last, and a failure to get them
    // does not undo the connection.
    pushReconnectNotification();
    resolveExtraFeatures();
    return 0;
}

bool MivFtpFileData::isLocationError(const plat::Error& error) const
{
    // The domain is checked first, since the same numbers (9 and 78) may mean something else in
    // another one.
    return error.domain() == QLatin1String(MivRemoteFileErrorDomain)
           && (error.code() == CURLE_REMOTE_ACCESS_DENIED || error.code() == CURLE_REMOTE_FILE_NOT_FOUND);
}

void MivFtpFileData::setBlocked(bool blocked)
{
    MivRemoteFileData::setBlocked(blocked);
    const MivFtpConnectionPtr connection = con();
    if (!connection)
        return;
    plat::RecursiveMutexLock guard(connection->lock());
    // True when this unblock was the last one and a close had been put off: the connection is
    // closed now. The lock is held from the count to the close, so no other thread can add a block
    // in between; close() takes it again, which a recursive lock allows.
    if (connection->changeBlockCount(blocked))
        close();
}

bool MivFtpFileData::active() const
{
    const MivFtpConnectionPtr connection = con();
    return connection && connection->connected();
}

void MivFtpFileData::close()
{
    const MivFtpConnectionPtr connection = con();
    if (!connection) {
        MivRemoteFileData::close();
        return;
    }
    plat::RecursiveMutexLock guard(connection->lock());
    // False means that blocks still hold the connection. The item's own side then stays open too,
    // until the unblock that brings the count to 0 calls close() again.
    if (connection->close())
        MivRemoteFileData::close();
}

void MivFtpFileData::setDescriptor(const MivConnectionDescriptorPtr& descriptor)
{
    if (descriptor) {
        const DescriptorSettings wanted = descriptorSettings(*descriptor);
        // The first function tells whether anything would differ, the second makes the change. The
        // settings may be shared with other items, so equal values are told apart from a real
        // change.
        changeShared(
            &MivFtpFileData::_settings, [&](const MivFtpItemSettings& settings) { return wanted.changes(settings); },
            [&](MivFtpItemSettings& settings) { wanted.applyTo(settings); });
    }
    MivRemoteFileData::setDescriptor(descriptor);
}

MivFtpFileData::DescriptorSettings MivFtpFileData::descriptorSettings(const MivConnectionDescriptor& descriptor)
{
    // A key the descriptor lacks leaves its field empty, and an empty field leaves the item's
    // value alone.
    DescriptorSettings wanted;
    if (const QVariant value = descriptor.value(QStringLiteral("mode")); value.isValid())
        wanted.mode = value.toInt();
    // "(Undefined)", the first entry of the connection pane's encoding list,
    // is no choice: the default stays, as when no encoding was set. Taken
    // as an encoding it would refuse every command.
    if (const QVariant value = descriptor.value(QStringLiteral("encoding"));
        value.isValid() && value.toULongLong() != plat::TextEncoding::kUndetermined)
        wanted.encoding = value.toULongLong();
    if (const QVariant value = descriptor.value(QStringLiteral("log_info")); value.isValid())
        wanted.logEnabled = value.toBool();
    return wanted;
}

bool MivFtpFileData::DescriptorSettings::changes(const MivFtpItemSettings& settings) const
{
    return (mode && *mode != settings.mode) || (encoding && *encoding != settings.encoding)
           || (logEnabled && *logEnabled != settings.logEnabled);
}

// With a descriptor that holds only mode 3, the mode becomes 3 while encoding and log keep their
// values.
void MivFtpFileData::DescriptorSettings::applyTo(MivFtpItemSettings& settings) const
{
    settings.mode = mode.value_or(settings.mode);
    settings.encoding = encoding.value_or(settings.encoding);
    settings.logEnabled = logEnabled.value_or(settings.logEnabled);
}

void MivFtpFileData::reset()
{
    const MivFtpConnectionPtr connection = con();
    if (!connection)
        return;
    plat::RecursiveMutexLock guard(connection->lock());
    // Sets the handle up anew, so nothing from an earlier request stays on it. A closed connection
    // is left alone.
    if (connection->connected())
        configureCurlHandle(connection->handle(), keepAlive(), mode(), this);
}

// Rebuilds the item's URL in the form libcurl is given, user and password included. A null result
// means that the path or query does not fit the encoding or that no valid URL came out; callers
// must test for it and send nothing.
QByteArray MivFtpFileData::prepareURL(const QUrl& url) const
{
    const quint64 enc = encoding();
    // libcurl reads a path that ends in a slash as a folder and any other as a file, so the slash
    // has to survive the rebuilding.
    const bool trailingSlash = url.toString(QUrl::FullyEncoded).endsWith(QLatin1Char('/'));
    QString scheme = url.scheme();
    if (scheme == QLatin1String(ksFtpsRemoteType))
        scheme = QString::fromLatin1(ksFtpRemoteType);
    // The path and query go out as bytes of the server's encoding: a name the
    // encoding cannot hold is refused rather than sent in another one.
    const QString path = decodedPath(url, enc);
    // A null path could not be decoded at all. An empty one needs no escaping and passes without
    // that test.
    if (path.isNull() || (!path.isEmpty() && UrlParameters::escapePath(path, int(enc)).isNull()))
        return {};
    const QString query = UrlParameters::queryByReplacingPercentEscapes(url);
    if (!query.isEmpty() && plat::TextEncoding::encode(query, enc).isNull())
        return {};
    // QUrl answers -1 when the URL names no port; cast directly, it would become 65535, so 0 is
    // passed instead.
    const int port = url.port();
    const QUrl rebuilt = UrlParameters::URLWithScheme(scheme, UrlParameters::safeUnescape(url.userName(QUrl::FullyEncoded)),
                                                      UrlParameters::passwordByReplacingPercentEscapes(url), url.host(),
                                                      port > 0 ? quint16(port) : quint16(0), path, query, int(enc));
    if (!rebuilt.isValid())
        return {};
    QByteArray bytes = rebuilt.toString(QUrl::FullyEncoded).toLatin1();
    if (trailingSlash && !bytes.endsWith('/'))
        bytes.append('/');
    return bytes;
}

// Runs a request without a body, followed by the given commands. It owns the command list from the
// moment it is called, on failure too: callers must neither free it nor use it again. Without
// commands, the request itself serves to create the missing folders of the URL.
bool MivFtpFileData::quote(curl_slist* commands, const MivFtpConnectionPtr& connection, const Collector& collector,
                           const QUrl& url, plat::Error* error)
{
    // Declared before the lock and so run after everything else, when the handle no longer points
    // at the list.
    const auto freeCommands = qScopeGuard([commands] { curl_slist_free_all(commands); });
    if (!connection)
        return false;
    plat::RecursiveMutexLock guard(connection->lock());
    CURL* handle = connection->handle();
    if (!handle)
        return false;
    const QByteArray prepared = prepareURL(url);
    if (prepared.isNull()) {
        plat::Error::assign(error, textCannotBeEncodedError());
        return false;
    }
    configureCurlHandle(handle, keepAlive(), mode(), this);
    MivFtpCurlOptions& options = MivFtpCurlOptions::current();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    options.setLong(handle, CURLOPT_NOPROGRESS, 1L);
    options.setLong(handle, CURLOPT_NOBODY, 1L);
    options.setLong(handle, CURLOPT_FILETIME, 0L);
    options.setString(handle, CURLOPT_URL, prepared.constData());
    options.setPointer(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    // The collector takes the place of the transcript for this one request. The handle gets the
    // address of the caller's function object, not a copy, so that object has to live until the
    // perform has ended. libcurl calls a debug function only while it is verbose.
    if (collector) {
        options.setLong(handle, CURLOPT_VERBOSE, 1L);
        options.setPointer(handle, CURLOPT_STDERR, devNull());
        options.setDebugFunction(handle, &QuoteDebugCallback);
        options.setPointer(handle, CURLOPT_DEBUGDATA, const_cast<Collector*>(&collector));
    }
    // Post-quote commands are sent after libcurl has dealt with the URL, so the server is then in
    // the URL's folder and relative names in the commands start from there.
    if (commands)
        options.setPointer(handle, CURLOPT_POSTQUOTE, commands);
    else
        options.setLong(handle, CURLOPT_FTP_CREATE_MISSING_DIRS, 1L);
    const CURLcode result = operationPerform(errorBuffer, connection, error, 2);
    // The handle outlives the list, the buffer and the collector.
    options.setPointer(handle, CURLOPT_POSTQUOTE, nullptr);
    options.setPointer(handle, CURLOPT_ERRORBUFFER, nullptr);
    // The next request sets the transcript callback and the verbose mode again through
    // configureCurlHandle.
    if (collector) {
        options.setPointer(handle, CURLOPT_DEBUGDATA, nullptr);
        options.setDebugFunction(handle, nullptr);
        options.setLong(handle, CURLOPT_VERBOSE, 0L);
    }
    return result == CURLE_OK;
}

bool MivFtpFileData::quote(curl_slist* commands, const MivFtpConnectionPtr& connection, const QUrl& url, plat::Error* error)
{
    return quote(commands, connection, Collector(), url, error);
}

// Appends one command to a list and answers the list to go on with. A refused command leaves the
// list as it was and tells of it only through the error, so a caller that must not go on without
// the command has to look there.
curl_slist* MivFtpFileData::prepareCommand(const QString& command, const QString& path, curl_slist* headers,
                                           plat::Error* error) const
{
    QString text = command;
    // A null path means a command without argument, such as "FEAT". One leading slash is taken
    // off: "DELE" with "/dir/a.txt" becomes "DELE dir/a.txt", a name relative to the server's
    // current folder.
    if (!path.isNull())
        text = QStringLiteral("%1 %2").arg(command, path.startsWith(QLatin1Char('/')) ? path.mid(1) : path);
    MIV_LOG_DEBUG(QStringLiteral("FTP command: %1").arg(text));
    if (holdsLineBreakOrNul(text)) {
        plat::Error::assign(error, lineBreakError());
        return headers;
    }
    const QByteArray bytes = plat::TextEncoding::encode(text, encoding());
    if (bytes.isNull()) {
        plat::Error::assign(error, textCannotBeEncodedError());
        return headers;
    }
    // curl_slist_append copies the text, so the bytes may go. It answers null when memory runs out
    // and leaves the old list intact; answering that list keeps it from leaking.
    curl_slist* extended = curl_slist_append(headers, bytes.constData());
    return extended ? extended : headers;
}

void MivFtpFileData::resolveExtraFeatures()
{
    const MivFtpConnectionPtr connection = con();
    if (!connection || !connection->connected())
        return;
    curl_slist* commands = prepareCommand(QStringLiteral("FEAT"), QString(), nullptr, nullptr);
    // The collector and the function around it live in this frame. That is enough, as quote()
    // takes their address off the handle before it returns.
    MivFtpReplyCollector collector(encoding());
    const Collector collect = [&collector](curl_infotype type, const char* data, size_t size) { collector.add(type, data, size); };
    plat::Error error;
    // Many servers can do without FEAT: a failure is only logged, and the connection stays usable
    // with the features it had.
    if (!quote(commands, connection, collect, fileURL(), &error)) {
        MIV_LOG_ERROR(QStringLiteral("Resolve extra features error: %1").arg(error.description()));
        return;
    }
    featuresResolved(collector.lines());
}

// Stores what the server offers and sends the commands that follow from it. Lines from an
// overflowed collector are empty, so such a server counts as offering nothing and gets SYST alone.
void MivFtpFileData::featuresResolved(const QStringList& lines)
{
    const MivFtpConnectionPtr connection = con();
    if (!connection)
        return;
    const QStringList features = ftpFeatureList(lines);
    connection->setFeatures(features);
    reset();
    // The list grows with each command and is handed to quote(), which frees it.
    curl_slist* commands = nullptr;
    for (const QString& command : ftpPostFeatureCommands(features))
        commands = prepareCommand(command, QString(), commands, nullptr);
    // Either name will do. The plain "MLST" is found even when the server lists its facts behind
    // it, because ftpFeatureList adds the bare name.
    connection->setMlstSupported(features.contains(QStringLiteral("MLST")) || features.contains(QStringLiteral("MLSD")));
    // No error is passed: a server that refuses one of these commands is still connected.
    quote(commands, connection, fileURL(), nullptr);
}

// The unnamed pointer only selects the overload for the type of record; its value is not used.
const MivFtpItemSettings& MivFtpFileData::defaultsOf(const MivFtpItemSettings*)
{
    static const plat::NoDestructor<MivFtpItemSettings> defaults;
    return *defaults;
}

const MivFtpItemAttributes& MivFtpFileData::defaultsOf(const MivFtpItemAttributes*)
{
    static const plat::NoDestructor<MivFtpItemAttributes> defaults;
    return *defaults;
}

// Replaces the item's whole settings record, for instance with the one a folder made for its
// children, and enters the item in the connection's list when that brought a new connection.
void MivFtpFileData::adoptSettings(const MivFtpItemSettingsPtr& settings)
{
    // Holds the new record before the swap and the old one after it. The old one is thus released
    // when the function ends, outside the field lock, where giving up the last hold on a
    // connection can do no harm to other readers of the fields.
    MivFtpItemSettingsPtr previous = settings;
    bool joins = false;
    {
        FieldLock lock(this);
        const MivFtpConnectionPtr& before = heldOrDefault(_settings).connection;
        // Worked out before the swap, while the old record is still the item's own. Null settings,
        // or settings without a connection, join nothing.
        joins = settings && settings->connection && settings->connection != before;
        std::swap(_settings, previous);
    }
    // Outside the field lock, because joining takes the connection's own mutex for its list.
    if (joins)
        joinConnection(settings->connection);
}

// Makes one record for all children of a folder: a copy of the folder's settings with the
// children's URL builder, and with the descriptor's values on top when there is one. The folder's
// own record is not changed.
MivFtpItemSettingsPtr MivFtpFileData::settingsForChildren(const std::shared_ptr<const ChildUrlBuilder>& folderURLs,
                                                          const MivConnectionDescriptorPtr& descriptor) const
{
    // The copy is made under the lock; from then on it belongs to this call alone and can be
    // edited freely until it is handed out.
    auto shared = [this] {
        FieldLock lock(this);
        return std::make_unique<MivFtpItemSettings>(heldOrDefault(_settings));
    }();
    shared->folderURLs = folderURLs;
    if (descriptor)
        descriptorSettings(*descriptor).applyTo(*shared);
    return MivFtpItemSettingsPtr(shared.release());
}

MivFtpConnectionPtr MivFtpFileData::con() const { return setting(&MivFtpItemSettings::connection); }
void MivFtpFileData::setConnection(const MivFtpConnectionPtr& connection)
{
    // The same connection again (a listed child has its folder's with the
    // settings it adopted) changes nothing: one lock round, not two.
    if (settingPasses(&MivFtpItemSettings::connection,
                      [&connection](const MivFtpConnectionPtr& held) { return held == connection; }))
        return;
    // The setting changes before the item joins the list, so a reconnection that finds the item
    // there also finds the new connection in it. A null connection just leaves the item without
    // one.
    changeSetting(&MivFtpItemSettings::connection, connection);
    if (connection)
        joinConnection(connection);
}

// Starts the common observer, if this is the first item to join, and lists the item. The pointer
// handed over shares ownership with the one that holds the item already. An item that no shared
// pointer holds, as during its construction, is not listed.
void MivFtpFileData::joinConnection(const MivFtpConnectionPtr& connection)
{
    observeReconnections();
    // Items are made in a shared pointer (createWithURL); the connection
    // holds them weakly.
    if (const MivFileDataPtr self = weak_from_this().lock())
        connection->addItem(std::shared_ptr<MivFtpFileData>(self, this));
}

void MivFtpFileData::observeReconnections()
{
    // One observer for every FTP item, for the life of the process: a
    // reconnection concerns exactly the items of the sender's connection
    // (checkSameConnectionAs), which the connection lists.
    static const plat::NoDestructor<plat::NotificationToken> observation(plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksReconnectedNotification), nullptr, [](const plat::Notification& notification) {
            // A notification without a sender cannot be matched to a connection.
            if (!notification.object)
                return;
            // Only remote items post it, with themselves as object, and the
            // delivery is synchronous: the sender is alive.
            const auto* sender =
                dynamic_cast<const MivFtpFileData*>(static_cast<const MivRemoteFileData*>(notification.object));
            const MivFtpConnectionPtr connection = sender ? sender->con() : nullptr;
            if (!connection)
                return;
            // items() answers a separate list of strong pointers: each item stays alive while it
            // is told, and a handler may make new items join without disturbing the loop.
            for (const std::shared_ptr<MivFtpFileData>& item : connection->items())
                item->reconnectNotification(notification);
        }));
}

// These read and change the settings record, which may be shared with other items; a change goes
// through changeSetting and is not written straight into the record.
quint64 MivFtpFileData::encoding() const { return setting(&MivFtpItemSettings::encoding); }
void MivFtpFileData::setEncoding(quint64 encoding) { changeSetting(&MivFtpItemSettings::encoding, encoding); }
bool MivFtpFileData::logEnabled() const { return setting(&MivFtpItemSettings::logEnabled); }
void MivFtpFileData::setLogEnabled(bool enabled) { changeSetting(&MivFtpItemSettings::logEnabled, enabled); }
bool MivFtpFileData::keepAlive() const { return setting(&MivFtpItemSettings::keepAlive); }
void MivFtpFileData::setKeepAlive(bool keepAlive) { changeSetting(&MivFtpItemSettings::keepAlive, keepAlive); }
int MivFtpFileData::mode() const { return setting(&MivFtpItemSettings::mode); }
void MivFtpFileData::setMode(int mode) { changeSetting(&MivFtpItemSettings::mode, mode); }
bool MivFtpFileData::infoFetched() const
{
    // Kept with the attributes and not with the settings, so that fetching one item's information
    // does not touch the record its siblings share.
    return sharedField(&MivFtpFileData::_attributes, &MivFtpItemAttributes::infoFetched);
}
void MivFtpFileData::setInfoFetched(bool fetched)
{
    changeSharedField(&MivFtpFileData::_attributes, &MivFtpItemAttributes::infoFetched, fetched);
}

// Host and password are read from the item's URL at each call, so a new URL counts from the next
// request on. operationPerform passes both to makeFtpError, which names the host and masks the
// password.
QString MivFtpFileData::host() const { return fileURL().host(); }
QString MivFtpFileData::password() const { return UrlParameters::passwordByReplacingPercentEscapes(fileURL()); }
