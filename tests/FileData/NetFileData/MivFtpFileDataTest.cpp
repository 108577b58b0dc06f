#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivFtpConnection.h"
#include "FileData/NetFileData/MivFtpCurlOptions.h"
#include "FileData/NetFileData/MivFtpServerReply.h"
#include "FileData/NetFileData/MivFtpTranscript.h"
#include "FileData/NetFileData/MivFtpsFileData.h"
#include "platform/NotificationBus.h"
#include "platform/TextEncoding.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>

namespace {

QUrl url(const char* text) { return QUrl(QString::fromUtf8(text), QUrl::StrictMode); }

template <class T = MivFtpFileData>
std::shared_ptr<T> item(const char* text)
{
    return MivUrlFileData::createWithURL<T>(url(text), false);
}

// What the set-up gave libcurl, option by option, instead of a handle.
class RecordingOptions : public MivFtpCurlOptions
{
public:
    RecordingOptions() { setCurrentForThread(this); }
    ~RecordingOptions() override { setCurrentForThread(nullptr); }

    void reset(CURL*) override
    {
        ++resets;
        values.clear();
    }
    void setLong(CURL*, CURLoption option, long value) override { values[option] = QString::number(value); }
    void setString(CURL*, CURLoption option, const char* value) override
    {
        values[option] = value ? QString::fromUtf8(value) : QStringLiteral("(null)");
    }
    void setPointer(CURL*, CURLoption option, void* value) override
    {
        values[option] = value ? QStringLiteral("(pointer)") : QStringLiteral("(null)");
    }
    void setDebugFunction(CURL*, curl_debug_callback callback) override
    {
        values[CURLOPT_DEBUGFUNCTION] = callback ? QStringLiteral("(function)") : QStringLiteral("(null)");
    }
    void setWriteFunction(CURL*, curl_write_callback callback) override
    {
        values[CURLOPT_WRITEFUNCTION] = callback ? QStringLiteral("(function)") : QStringLiteral("(null)");
    }

    std::optional<QString> value(CURLoption option) const
    {
        const auto found = values.find(option);
        return found == values.end() ? std::nullopt : std::optional<QString>(found->second);
    }

    int resets = 0;
    std::map<CURLoption, QString> values;
};

CURL* const kFakeHandle = reinterpret_cast<CURL*>(0x1);

TEST(MivFtpFileDataTest, TransferModesSetTheirOptionsAndOthersLeaveLibcurlsDefaults)
{
    struct Case
    {
        int mode;
        std::optional<QString> epsv, port, eprt;
    };
    const std::optional<QString> none;
    const Case cases[] = {
        {1, QStringLiteral("1"), none, QStringLiteral("0")},
        {2, QStringLiteral("0"), QStringLiteral("-"), QStringLiteral("1")},
        {3, QStringLiteral("0"), none, QStringLiteral("0")},
        {4, QStringLiteral("0"), QStringLiteral("-"), QStringLiteral("0")},
        {0, none, none, none},
        {5, none, none, none},
        {-1, none, none, none},
    };
    const auto ftp = item("ftp://u:pw@example.test/");
    for (const Case& c : cases) {
        RecordingOptions options;
        configureCurlHandle(kFakeHandle, true, c.mode, ftp.get(), options);
        EXPECT_EQ(options.resets, 1) << c.mode;
        EXPECT_EQ(options.value(CURLOPT_FTP_USE_EPSV), c.epsv) << c.mode;
        EXPECT_EQ(options.value(CURLOPT_FTPPORT), c.port) << c.mode;
        EXPECT_EQ(options.value(CURLOPT_FTP_USE_EPRT), c.eprt) << c.mode;
        // The options every request gets whatever the mode.
        EXPECT_EQ(options.value(CURLOPT_IPRESOLVE), QString::number(CURL_IPRESOLVE_V4));
        EXPECT_EQ(options.value(CURLOPT_FTP_FILEMETHOD), QString::number(CURLFTPMETHOD_SINGLECWD));
        EXPECT_EQ(options.value(CURLOPT_SERVER_RESPONSE_TIMEOUT), QStringLiteral("10"));
        EXPECT_EQ(options.value(CURLOPT_STDERR), QStringLiteral("(pointer)"));
    }
}

TEST(MivFtpFileDataTest, SetUpOfTlsKeepAliveTranscriptAndCredentials)
{
    const auto ftp = item("ftp://u:pw@example.test/");
    const auto ftps = item<MivFtpsFileData>("ftps://u:pw@example.test:990/");
    {
        RecordingOptions options;
        configureCurlHandle(kFakeHandle, true, 1, ftp.get(), options);
        EXPECT_FALSE(options.value(CURLOPT_USE_SSL));
        EXPECT_EQ(options.value(CURLOPT_FRESH_CONNECT), QStringLiteral("0"));
        EXPECT_EQ(options.value(CURLOPT_FORBID_REUSE), QStringLiteral("0"));
        EXPECT_EQ(options.value(CURLOPT_VERBOSE), QStringLiteral("1"));
        EXPECT_EQ(options.value(CURLOPT_DEBUGFUNCTION), QStringLiteral("(function)"));
        // Credentials travel in the URL alone; libcurl finds a proxy itself.
        for (const CURLoption option : {CURLOPT_USERPWD, CURLOPT_USERNAME, CURLOPT_PASSWORD, CURLOPT_PROXY, CURLOPT_PROXYPORT})
            EXPECT_FALSE(options.value(option)) << option;
    }
    {
        RecordingOptions options;
        ftps->setLogEnabled(false);
        configureCurlHandle(kFakeHandle, false, 1, ftps.get(), options);
        EXPECT_EQ(options.value(CURLOPT_USE_SSL), QString::number(CURLUSESSL_ALL));
        EXPECT_EQ(options.value(CURLOPT_SSL_VERIFYPEER), QStringLiteral("1"));
        EXPECT_EQ(options.value(CURLOPT_SSL_VERIFYHOST), QStringLiteral("2"));
        EXPECT_EQ(options.value(CURLOPT_FTPSSLAUTH), QString::number(CURLFTPAUTH_DEFAULT));
        EXPECT_EQ(options.value(CURLOPT_FRESH_CONNECT), QStringLiteral("1"));
        EXPECT_EQ(options.value(CURLOPT_FORBID_REUSE), QStringLiteral("1"));
        // The conversation is read without a log too: errors give the
        // server's reply.
        EXPECT_EQ(options.value(CURLOPT_VERBOSE), QStringLiteral("1"));
        EXPECT_EQ(options.value(CURLOPT_DEBUGFUNCTION), QStringLiteral("(function)"));
        EXPECT_FALSE(options.value(CURLOPT_CAINFO)) << "the system store unless a file is set";
    }
    {
        MivFtpFileData::setCertificateAuthorityFile(QStringLiteral("/tmp/some-ca.pem"));
        RecordingOptions options;
        configureCurlHandle(kFakeHandle, true, 1, ftps.get(), options);
        MivFtpFileData::setCertificateAuthorityFile(QString());
        EXPECT_EQ(options.value(CURLOPT_CAINFO), QStringLiteral("/tmp/some-ca.pem"));
    }
    RecordingOptions untouched;
    configureCurlHandle(nullptr, true, 1, ftp.get(), untouched);
    EXPECT_EQ(untouched.resets, 0);
    EXPECT_TRUE(untouched.values.empty());
}

TEST(MivFtpFileDataTest, DescriptorKeysSteerTheItemAndMissingKeysKeepDefaults)
{
    const auto ftp = item("ftp://u@example.test/");
    EXPECT_EQ(ftp->mode(), 1);
    EXPECT_EQ(ftp->encoding(), 5u);
    EXPECT_TRUE(ftp->logEnabled());
    EXPECT_TRUE(ftp->keepAlive());
    EXPECT_TRUE(ftp->folder());
    ftp->setDescriptor(std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("mode"), 3}}));
    EXPECT_EQ(ftp->mode(), 3);
    EXPECT_EQ(ftp->encoding(), 5u);
    ftp->setDescriptor(std::make_shared<MivConnectionDescriptor>(
        QVariantMap{{QStringLiteral("encoding"), 4}, {QStringLiteral("log_info"), false}}));
    EXPECT_EQ(ftp->mode(), 3);
    EXPECT_EQ(ftp->encoding(), 4u);
    EXPECT_FALSE(ftp->logEnabled());
    ASSERT_NE(ftp->descriptor(), nullptr);
}

TEST(MivFtpFileDataTest, FactoryMakesFtpAndFtpsItems)
{
    const auto plain = MivFileDataManager::remoteFileDataForURL(url("ftp://u@example.test/pub/"), false);
    const auto secure = MivFileDataManager::remoteFileDataForURL(url("ftps://u@example.test/pub/"), false);
    ASSERT_NE(std::dynamic_pointer_cast<MivFtpFileData>(plain), nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<MivFtpsFileData>(secure), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<MivFtpsFileData>(plain), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<MivFtpFileData>(plain)->itemRemoteType(), QStringLiteral("ftp"));
    EXPECT_EQ(std::dynamic_pointer_cast<MivFtpFileData>(secure)->itemRemoteType(), QStringLiteral("ftps"));
    EXPECT_FALSE(std::dynamic_pointer_cast<MivFtpFileData>(plain)->requiresTls());
    EXPECT_TRUE(std::dynamic_pointer_cast<MivFtpFileData>(secure)->requiresTls());
}

TEST(MivFtpFileDataTest, PrepareUrlEncodesThePathInTheItemsEncoding)
{
    struct Case
    {
        const char* url;
        quint64 encoding;
        const char* expected; // nullptr: refused
    };
    const Case cases[] = {
        // FTPS goes out as "ftp" (TLS is required by the set-up), port kept.
        {"ftps://u:pw@example.test:990/pub/", 5, "ftp://u:pw@example.test:990/pub/"},
        {"ftp://u:pw@example.test/pub", 5, "ftp://u:pw@example.test/pub"},
        {"ftp://u:pw@example.test/pub/", 5, "ftp://u:pw@example.test/pub/"},
        {"ftp://u@example.test", 5, "ftp://u@example.test"},
        {"ftp://u@example.test/", 5, "ftp://u@example.test/"},
        // Item URLs carry UTF-8 escapes; the wire gets the server's bytes.
        {"ftp://u@example.test/caf%C3%A9/", 5, "ftp://u@example.test/caf%E9/"},
        {"ftp://u@example.test/caf%C3%A9/", 4, "ftp://u@example.test/caf%C3%A9/"},
        // Escapes that are no UTF-8 are the server's own bytes already.
        {"ftp://u@example.test/caf%E9/", 5, "ftp://u@example.test/caf%E9/"},
        // A name the encoding cannot hold is refused, never sent as UTF-8.
        {"ftp://u@example.test/%D0%B6", 5, nullptr},
        {"ftp://u@example.test/%E2%82%AC", 1, nullptr},
        {"ftp://u@example.test/a%20b", 1, "ftp://u@example.test/a%20b"},
        // A password with reserved characters reaches libcurl escaped.
        {"ftp://u:p%40ss%3Aw@example.test/", 5, "ftp://u:p%40ss%3Aw@example.test/"},
    };
    for (const Case& c : cases) {
        const auto ftp = item(c.url);
        ftp->setEncoding(c.encoding);
        const QByteArray prepared = ftp->prepareURL(url(c.url));
        if (c.expected)
            EXPECT_EQ(prepared, QByteArray(c.expected)) << c.url << " enc " << c.encoding;
        else
            EXPECT_TRUE(prepared.isNull()) << c.url << " gave " << prepared.constData();
    }
}

TEST(MivFtpFileDataTest, PrepareCommandRefusesTextThatWouldEndTheCommandOrCannotBeEncoded)
{
    const auto ftp = item("ftp://u@example.test/");
    struct Case
    {
        QString command, path;
        const char* expected; // nullptr: refused with -35
        // What the refusal says: the encoding, or the line break.
        const char* says = nullptr;
    };
    const char* const encodingNamed =
        "Text cannot be encoded in the connection's encoding, Western (ISO Latin 1). Command cannot be processed";
    const char* const lineBreak = "A name holding a line break cannot be sent to the server. Command cannot be processed";
    const Case cases[] = {
        {QStringLiteral("FEAT"), QString(), "FEAT"},
        {QStringLiteral("DELE"), QStringLiteral("/a b.txt"), "DELE a b.txt"},
        {QStringLiteral("DELE"), QStringLiteral("//twice"), "DELE /twice"},
        {QStringLiteral("DELE"), QStringLiteral("caf\u00e9"), "DELE caf\xe9"},
        {QStringLiteral("DELE"), QStringLiteral("\u0436"), nullptr, encodingNamed},
        {QStringLiteral("DELE"), QStringLiteral("a\r\nRMD b"), nullptr, lineBreak},
        {QStringLiteral("RNTO"), QStringLiteral("a\nDELE b"), nullptr, lineBreak},
        {QStringLiteral("RMD"), QStringLiteral("a\rb"), nullptr, lineBreak},
        {QStringLiteral("RMD"), QString::fromUtf16(u"a\0b", 3), nullptr, lineBreak},
    };
    for (const Case& c : cases) {
        plat::Error error;
        curl_slist* first = curl_slist_append(nullptr, "NOOP");
        curl_slist* list = ftp->prepareCommand(c.command, c.path, first, &error);
        if (c.expected) {
            EXPECT_TRUE(error.isNull()) << c.expected;
            ASSERT_NE(list->next, nullptr) << c.expected;
            EXPECT_EQ(QByteArray(list->next->data), QByteArray(c.expected));
        } else {
            EXPECT_EQ(list, first) << c.path.toStdString();
            EXPECT_EQ(list->next, nullptr) << "nothing appended for " << c.path.toStdString();
            EXPECT_EQ(error.code(), kFtpTextCannotBeEncoded);
            EXPECT_EQ(error.domain(), QLatin1String(ksFtpFileOperationErrorDomain));
            EXPECT_EQ(error.localizedDescription().toStdString(), std::string(c.says)) << c.path.toStdString();
        }
        curl_slist_free_all(list);
    }
}

TEST(MivFtpFileDataTest, ErrorsCarryTheirMessagesAndNeverThePassword)
{
    // Without a server's reply on this thread: the program's own words.
    MivFtpServerReply::clear();
    struct Case
    {
        CURLcode code;
        const char* buffer;
        QString expected;
    };
    const Case cases[] = {
        {CURLE_COULDNT_CONNECT, "Failed to connect", QStringLiteral("FTP client couldn't connect to remote server")},
        {CURLE_REMOTE_ACCESS_DENIED, "", QStringLiteral("FTP Server denied you to change to the given directory")},
        {CURLE_PARTIAL_FILE, "", QStringLiteral("FTP no data was received or received only partial file")},
        {CURLE_FTP_COULDNT_RETR_FILE, "", QStringLiteral("FTP no data was received or received only partial file")},
        {CURLE_OPERATION_TIMEDOUT, "", QStringLiteral("FTP operation timeout was reached")},
        {CURLE_LOGIN_DENIED, "", QStringLiteral("FTP user, password or similar was not accepted and we failed to login")},
        {CURLE_REMOTE_FILE_NOT_FOUND, "", QStringLiteral("FTP remote file not found")},
        {CURLE_WEIRD_SERVER_REPLY, "Weird reply", QStringLiteral("Weird reply")},
        {CURLE_WEIRD_SERVER_REPLY, "", QStringLiteral("FTP operation failed - error code: (8)")},
        {CURLE_WEIRD_SERVER_REPLY, "got hunter22 back", QStringLiteral("got ***** back")},
    };
    for (const Case& c : cases) {
        const plat::Error error = makeFtpError(c.code, c.buffer, QStringLiteral("example.test"), QStringLiteral("hunter22"));
        EXPECT_EQ(error.domain(), QLatin1String(MivRemoteFileErrorDomain));
        EXPECT_EQ(error.code(), qint64(c.code));
        EXPECT_EQ(error.localizedDescription(), c.expected);
    }
    // The password where it stands as itself, in a reply or a URL, and
    // never the same letters inside a word: a one-letter password masked
    // every "p" of the texts.
    const struct
    {
        CURLcode code;
        const char* buffer;
        const char* password;
        QString expected;
    } masks[] = {
        {CURLE_OPERATION_TIMEDOUT, "Operation timed out", "p", QStringLiteral("FTP operation timeout was reached")},
        {CURLE_WEIRD_SERVER_REPLY, "pp p up-p", "p", QStringLiteral("pp ***** up-*****")},
        {CURLE_WEIRD_SERVER_REPLY, "ftp://tester:s%20e@127.0.0.1/ refused", "s e",
         QStringLiteral("ftp://tester:*****@127.0.0.1/ refused")},
        {CURLE_WEIRD_SERVER_REPLY, "secretary ok", "secret", QStringLiteral("secretary ok")},
        {CURLE_RECV_ERROR, "response reading failed (errno: 115)", "p",
         QStringLiteral("The connection to the FTP server was lost while receiving from it.")},
        {CURLE_SEND_ERROR, "Send failure: Broken pipe", "p",
         QStringLiteral("The connection to the FTP server was lost while sending to it.")},
    };
    for (const auto& c : masks) {
        EXPECT_EQ(makeFtpError(c.code, c.buffer, QStringLiteral("example.test"), QString::fromUtf8(c.password))
                      .localizedDescription(),
                  c.expected)
            << c.buffer;
    }
    const plat::Error certificate = makeFtpError(CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem",
                                                 QStringLiteral("ftp.example.test"));
    EXPECT_TRUE(certificate.localizedDescription().contains(QLatin1String("ftp.example.test")));
    EXPECT_TRUE(certificate.localizedDescription().contains(QLatin1String("certificate")));
}

TEST(MivFtpFileDataTest, FeatureRepliesBecomeTheFeatureListAndThePostQuoteCommands)
{
    // One reply line per debug event, as libcurl delivers them, with a
    // "211-" line that starts the collection.
    MivFtpReplyCollector collector(5);
    for (const char* line : {"220 hello\r\n", "211-Features:\r\n", " MLST type*;size*;modify*;\r\n", " UTF8\r\n",
                             " CLNT\r\n", " SIZE\r\n", "211 End\r\n", "200 later reply\r\n"})
        collector.add(CURLINFO_HEADER_IN, line, strlen(line));
    const char sent[] = "FEAT\r\n";
    collector.add(CURLINFO_HEADER_OUT, sent, sizeof sent - 1);
    const QStringList features = ftpFeatureList(collector.lines());
    EXPECT_EQ(features, (QStringList{QStringLiteral("MLST"), QStringLiteral("MLST type*;size*;modify*;"),
                                     QStringLiteral("UTF8"), QStringLiteral("CLNT"), QStringLiteral("SIZE")}));
    EXPECT_EQ(ftpPostFeatureCommands(features),
              (QStringList{QStringLiteral("SYST"), QStringLiteral("OPTS UTF8 ON"), QStringLiteral("CLNT MIVO")}));

    // Whole lines only: "UTF8 ON" and "XCLNT" are not "UTF8" and "CLNT".
    EXPECT_EQ(ftpPostFeatureCommands(QStringList{QStringLiteral("UTF8 ON"), QStringLiteral("XCLNT")}),
              QStringList{QStringLiteral("SYST")});

    // A whole reply in one event, and one split in the middle of a line.
    MivFtpReplyCollector whole(5);
    const char block[] = "211-Features:\r\n MDTM\r\n MLSD\r\n211 End\r\n";
    whole.add(CURLINFO_HEADER_IN, block, 9);
    whole.add(CURLINFO_HEADER_IN, block + 9, sizeof block - 1 - 9);
    EXPECT_EQ(ftpFeatureList(whole.lines()), (QStringList{QStringLiteral("MDTM"), QStringLiteral("MLSD")}));

    // A reply without line ends yields nothing half-read.
    MivFtpReplyCollector unterminated(5);
    const char partial[] = "211-Features: MLST";
    unterminated.add(CURLINFO_HEADER_IN, partial, sizeof partial - 1);
    EXPECT_TRUE(unterminated.lines().isEmpty());
}

TEST(MivFtpFileDataTest, AnEndlessFeatureReplyIsCutAtTheLimitAndGivesNoExtras)
{
    MivFtpReplyCollector collector(5);
    const char head[] = "211-Features:\r\n";
    collector.add(CURLINFO_HEADER_IN, head, sizeof head - 1);
    const QByteArray line = QByteArray(" UTF8\r\n");
    for (int i = 0; i < 200000; ++i)
        collector.add(CURLINFO_HEADER_IN, line.constData(), size_t(line.size()));
    EXPECT_TRUE(collector.overflowed());
    EXPECT_TRUE(collector.lines().isEmpty());
    EXPECT_EQ(ftpPostFeatureCommands(ftpFeatureList(collector.lines())), QStringList{QStringLiteral("SYST")});
}

TEST(MivFtpFileDataTest, TranscriptLinesAreColouredHostPrefixedAndHideThePassword)
{
    struct Case
    {
        curl_infotype type;
        QByteArray bytes;
        std::optional<QString> text;
        plat::SystemColor color;
    };
    const Case cases[] = {
        {CURLINFO_TEXT, "Connected\n", QStringLiteral("[h.test] ==  Connected\n"), plat::SystemColor::ControlText},
        {CURLINFO_HEADER_IN, "230 ok\r\n", QStringLiteral("[h.test] <= Response:  230 ok\r\n"), plat::SystemColor::SystemGreen},
        {CURLINFO_HEADER_OUT, "USER u\r\n", QStringLiteral("[h.test] => Command:  USER u\r\n"), plat::SystemColor::SystemBlue},
        {CURLINFO_HEADER_OUT, "PASS hunter22\r\n", QStringLiteral("[h.test] => Command:  PASS *****\n"), plat::SystemColor::SystemBlue},
        {CURLINFO_HEADER_OUT, "PASS x\r\n", QStringLiteral("[h.test] => Command:  PASS *****\n"), plat::SystemColor::SystemBlue},
        {CURLINFO_HEADER_IN, "530 hunter22 is wrong\r\n", QStringLiteral("[h.test] <= Response:  530 ***** is wrong\r\n"),
         plat::SystemColor::SystemGreen},
        {CURLINFO_HEADER_IN, "257 \"/caf\xe9\"\r\n", QStringLiteral("[h.test] <= Response:  257 \"/caf\u00e9\"\r\n"),
         plat::SystemColor::SystemGreen},
        {CURLINFO_DATA_IN, "file bytes hunter22", std::nullopt, plat::SystemColor::ControlText},
        {CURLINFO_DATA_OUT, "upload", std::nullopt, plat::SystemColor::ControlText},
        {CURLINFO_SSL_DATA_IN, "tls", std::nullopt, plat::SystemColor::ControlText},
    };
    for (const Case& c : cases) {
        const auto line = ftpTranscriptLine(QStringLiteral("h.test"), c.type, c.bytes, 5, QStringLiteral("hunter22"));
        ASSERT_EQ(line.has_value(), c.text.has_value()) << c.bytes.constData();
        if (line) {
            EXPECT_EQ(line->text, *c.text);
            EXPECT_EQ(line->color, c.color);
        }
    }
}

TEST(MivFtpFileDataTest, TheCallbackPostsOneNotificationPerLoggedEvent)
{
    const auto ftp = item("ftp://u:hunter22@h.test/");
    QStringList lines;
    auto token = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksFTPDebugEventNotification), nullptr, [&lines](const plat::Notification& notification) {
            lines << notification.userInfo.value(QString::fromLatin1(ksFtpTranscriptLineKey)).value<MivFtpTranscriptLine>().text;
        });
    char pass[] = "PASS hunter22\r\n";
    char data[] = "listing";
    EXPECT_EQ(TranscriptCallback(nullptr, CURLINFO_HEADER_OUT, pass, sizeof pass - 1, ftp.get()), 0);
    EXPECT_EQ(TranscriptCallback(nullptr, CURLINFO_DATA_IN, data, sizeof data - 1, ftp.get()), 0);
    // With the item's log off, nothing is posted, but a refusal is still
    // kept for the request's error.
    ftp->setLogEnabled(false);
    MivFtpServerReply::clear();
    char refusal[] = "550 No such file or directory.\r\n";
    EXPECT_EQ(TranscriptCallback(nullptr, CURLINFO_HEADER_IN, refusal, sizeof refusal - 1, ftp.get()), 0);
    token.reset();
    EXPECT_EQ(lines, QStringList{QStringLiteral("[h.test] => Command:  PASS *****\n")});
    EXPECT_EQ(MivFtpServerReply::lastRefusal(), QStringLiteral("550 No such file or directory."));
    MivFtpServerReply::clear();
}

// A refusal is shown as the server worded it, made safe: a hostile server's
// line breaks, terminal escapes and bidirectional overrides do not reach the
// window, nor does a reply of any length.
TEST(MivFtpFileDataTest, TheServersRefusalIsKeptSafeToShow)
{
    const QString longText(500, QLatin1Char('x'));
    const struct
    {
        QString line;
        QString shown;
    } cases[] = {
        {QStringLiteral("550 No such file or directory."), QStringLiteral("550 No such file or directory.")},
        {QStringLiteral("450 busy  "), QStringLiteral("450 busy")},
        {QStringLiteral("550"), QStringLiteral("550")},
        {QStringLiteral("550-first line of several"), QString()},
        {QStringLiteral("226 Transfer complete"), QString()},
        {QStringLiteral("331 Password required"), QString()},
        {QStringLiteral("5x0 no code"), QString()},
        {QStringLiteral("\u0665\u0665\u0660 eastern digits"), QString()},
        {QStringLiteral("No code at all"), QString()},
        {QStringLiteral("550 a\u001b[31mred\u0007"), QStringLiteral("550 a\uFFFD[31mred\uFFFD")},
        {QStringLiteral("550 \u202Etxt.exe\u2029x"), QStringLiteral("550 \uFFFDtxt.exe\uFFFDx")},
        {QStringLiteral("550 ") + longText,
         (QStringLiteral("550 ") + longText).left(MivFtpServerReply::kMaxShownLength) + QChar(0x2026)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.left(40).toStdString());
        EXPECT_EQ(MivFtpServerReply::refusalText(c.line), c.shown);
    }

    // Chunks as libcurl hands them: the last refusal of the request counts,
    // a later goodbye does not replace it, bytes are read in the server's
    // encoding, and a new request forgets it.
    MivFtpServerReply::clear();
    MivFtpServerReply::add("500 EPSV not understood\r\n", plat::TextEncoding::kUTF8);
    MivFtpServerReply::add("550 Datei \xfc nicht da.\r\n", plat::TextEncoding::kISOLatin1);
    MivFtpServerReply::add("221 Goodbye.\r\n", plat::TextEncoding::kUTF8);
    EXPECT_EQ(MivFtpServerReply::lastRefusal(), QStringLiteral("550 Datei \u00fc nicht da."));
    MivFtpServerReply::add(QByteArray("550 ") + QByteArray(100000, 'y'), plat::TextEncoding::kUTF8);
    EXPECT_EQ(MivFtpServerReply::lastRefusal().size(), MivFtpServerReply::kMaxShownLength + 1);
    MivFtpServerReply::clear();
    EXPECT_TRUE(MivFtpServerReply::lastRefusal().isEmpty());

    // The error of a refused folder or file gives the reply, without the
    // password should the server repeat it; other errors keep their words.
    MivFtpServerReply::add("550 /pub/hunter22: No such file or directory.\r\n", plat::TextEncoding::kUTF8);
    EXPECT_EQ(
        makeFtpError(CURLE_REMOTE_ACCESS_DENIED, "Server denied you", QStringLiteral("h"), QStringLiteral("hunter22"))
            .localizedDescription(),
        QStringLiteral("550 /pub/*****: No such file or directory."));
    EXPECT_EQ(makeFtpError(CURLE_REMOTE_FILE_NOT_FOUND, "", QStringLiteral("h"), QString()).localizedDescription(),
              QStringLiteral("550 /pub/hunter22: No such file or directory."));
    EXPECT_EQ(makeFtpError(CURLE_LOGIN_DENIED, "", QStringLiteral("h"), QString()).localizedDescription(),
              QStringLiteral("FTP user, password or similar was not accepted and we failed to login"));
    MivFtpServerReply::clear();
    EXPECT_EQ(makeFtpError(CURLE_REMOTE_ACCESS_DENIED, "", QStringLiteral("h"), QString()).localizedDescription(),
              QStringLiteral("FTP Server denied you to change to the given directory"));
}

// A refusal of several lines ("550-First" … "550 Last") is kept whole, its
// first line (which usually says why) first, the code said once and the
// whole cut short; the lines of another reply are never taken for one.
TEST(MivFtpFileDataTest, ARefusalOfSeveralLinesIsKeptFromItsFirstLine)
{
    const QByteArray longLine = "550-" + QByteArray(300, 'w') + "\r\n";
    const struct
    {
        const char* what;
        QList<QByteArray> lines;
        QString kept;
    } cases[] = {
        {"code on every line",
         {"550-First line says why.\r\n", "550-Second line.\r\n", "550 Last line.\r\n"},
         QStringLiteral("550 First line says why. Second line. Last line.")},
        {"text lines between",
         {"550-Permission denied:\r\n", "  the folder is private.\r\n", "\r\n", "550 End.\r\n"},
         QStringLiteral("550 Permission denied: the folder is private. End.")},
        {"a line that only looks like the end",
         {"450-Busy\r\n", "4501 jobs queued\r\n", "450 Try later\r\n"},
         QStringLiteral("450 Busy 4501 jobs queued Try later")},
        {"a bare last line", {"550-Gone.\r\n", "550\r\n"}, QStringLiteral("550 Gone.")},
        {"a long first line",
         {longLine, "550 Last line.\r\n"},
         QStringLiteral("550 ") + QString(MivFtpServerReply::kMaxShownLength - 4, QLatin1Char('w')) + QChar(0x2026)},
        {"a refusal inside a greeting", {"230-Welcome\r\n", "550 users online\r\n", "230 Logged in.\r\n"}, QString()},
        {"a reply never ended", {"550-First\r\n", "550-Second\r\n"}, QString()},
        {"controls in a middle line",
         {"550-Why\r\n", " a\x1b[31mred\r\n", "550 End\r\n"},
         QStringLiteral("550 Why a\uFFFD[31mred End")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MivFtpServerReply::clear();
        for (const QByteArray& line : c.lines)
            MivFtpServerReply::add(line, plat::TextEncoding::kUTF8);
        EXPECT_EQ(MivFtpServerReply::lastRefusal(), c.kept);
    }

    // A reply of endless lines keeps no more than can be shown.
    MivFtpServerReply::clear();
    MivFtpServerReply::add("550-Start\r\n", plat::TextEncoding::kUTF8);
    for (int i = 0; i < 1000; ++i)
        MivFtpServerReply::add("550-" + QByteArray(1000, 'z') + "\r\n", plat::TextEncoding::kUTF8);
    MivFtpServerReply::add("550 End\r\n", plat::TextEncoding::kUTF8);
    EXPECT_TRUE(MivFtpServerReply::lastRefusal().startsWith(QStringLiteral("550 Start zzz")));
    EXPECT_EQ(MivFtpServerReply::lastRefusal().size(), MivFtpServerReply::kMaxShownLength + 1);
    MivFtpServerReply::clear();
}

TEST(MivFtpFileDataTest, CloseWaitsForTheLastUnblockAndCountsNeverGoNegative)
{
    const auto first = item("ftp://u@example.test/");
    const auto second = item("ftp://u@example.test/pub/");
    const auto connection = std::make_shared<MivFtpConnection>();
    first->setConnection(connection);
    second->setConnection(connection);
    EXPECT_TRUE(first->checkSameConnectionAs(*second));
    EXPECT_FALSE(first->checkSameConnectionAs(*item("ftp://u@example.test/")));
    EXPECT_FALSE(connection->connected());
    EXPECT_TRUE(connection->closed());
    connection->doOpenHandle();
    ASSERT_TRUE(connection->connected());

    first->setBlocked(true);
    second->setBlocked(true);
    first->close();
    EXPECT_TRUE(connection->connected()) << "two panels hold it";
    EXPECT_TRUE(connection->shouldClose());
    first->setBlocked(false);
    EXPECT_TRUE(connection->connected());
    second->setBlocked(false);
    EXPECT_FALSE(connection->connected()) << "the last unblock closes it";
    EXPECT_EQ(connection->handle(), nullptr);

    second->setBlocked(false);
    second->setBlocked(false);
    EXPECT_EQ(connection->blockCount(), 0);

    connection->reconnect();
    EXPECT_TRUE(connection->connected());
    EXPECT_TRUE(connection->shouldClose()) << "stays for the life of the connection";
    first->close();
    EXPECT_FALSE(connection->connected());
}

TEST(MivFtpFileDataTest, AReconnectionReachesEveryLiveItemOfItsConnectionAndNoOther)
{
    const auto connection = std::make_shared<MivFtpConnection>();
    const auto sender = item("ftp://u:new%40pw@example.test/");
    sender->setConnection(connection);
    const auto descriptor = std::make_shared<MivConnectionDescriptor>();
    sender->setDescriptor(descriptor);
    const auto secure = item<MivFtpsFileData>("ftps://u:old@example.test/pub/a.txt");
    secure->setConnection(connection);
    const auto elsewhere = item("ftp://u:old@example.test/b");
    elsewhere->setConnection(std::make_shared<MivFtpConnection>());
    const auto movedAway = item("ftp://u:old@example.test/c");
    movedAway->setConnection(connection);
    movedAway->setConnection(std::make_shared<MivFtpConnection>());
    const auto unconnected = item("ftp://u:old@example.test/d");
    // Enough items, most of them gone again, for the connection to sweep
    // its list while the rest stay reachable.
    std::vector<std::shared_ptr<MivFtpFileData>> kept;
    for (int i = 0; i < 300; ++i) {
        const auto child = item("ftp://u:old@example.test/dir/");
        child->setConnection(connection);
        child->setConnection(connection);
        if (i % 3 == 0)
            kept.push_back(child);
    }

    sender->pushReconnectNotification();
    EXPECT_EQ(secure->fullSavingKey(), QStringLiteral("ftps://u:new%40pw@example.test/pub/a.txt"));
    EXPECT_EQ(secure->descriptor(), descriptor) << "the same descriptor object";
    EXPECT_EQ(secure->name(), QStringLiteral("a.txt"));
    for (const auto& child : kept) {
        EXPECT_EQ(child->fullSavingKey(), QStringLiteral("ftp://u:new%40pw@example.test/dir/"));
        EXPECT_EQ(child->descriptor(), descriptor);
    }
    EXPECT_EQ(elsewhere->fullSavingKey(), QStringLiteral("ftp://u:old@example.test/b"));
    EXPECT_EQ(movedAway->fullSavingKey(), QStringLiteral("ftp://u:old@example.test/c"));
    EXPECT_EQ(unconnected->fullSavingKey(), QStringLiteral("ftp://u:old@example.test/d"));
    EXPECT_FALSE(elsewhere->descriptor());
    // The sender, the secure item and the one that moved away (it checks
    // its own connection when told) stay listed; each child once, the gone
    // ones swept.
    EXPECT_EQ(connection->items().size(), kept.size() + 3);
}

TEST(MivFtpFileDataTest, BlocksFromManyThreadsBalanceAndTheDeferredCloseHappensOnce)
{
    const auto connection = std::make_shared<MivFtpConnection>();
    connection->doOpenHandle();
    std::vector<std::shared_ptr<MivFtpFileData>> items;
    for (int i = 0; i < 4; ++i) {
        items.push_back(item("ftp://u@example.test/"));
        items.back()->setConnection(connection);
        items.back()->setBlocked(true);
    }
    items.front()->close();
    ASSERT_TRUE(connection->connected());
    std::vector<mivtest::TestThread> threads;
    for (const auto& each : items) {
        threads.emplace_back([each] {
            for (int i = 0; i < 200; ++i) {
                each->setBlocked(true);
                (void)each->active();
                each->setBlocked(false);
            }
            each->setBlocked(false);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(connection->blockCount(), 0);
    EXPECT_FALSE(connection->connected());
}

TEST(MivFtpFileDataTest, OpeningTheRootGivesAFreshConnectionAndTheFolderForm)
{
    const auto root = item("ftp://u:pw@example.test");
    const auto owner = item("ftp://owner@example.test/");
    EXPECT_EQ(root->con(), nullptr);
    EXPECT_TRUE(root->openRootForOwner(owner));
    ASSERT_NE(root->con(), nullptr);
    EXPECT_TRUE(root->con()->closed());
    EXPECT_EQ(root->fileURL().path(), QStringLiteral("/"));
    EXPECT_EQ(root->fileOwner(), owner);
    // Without a connection an item cannot connect and says so.
    plat::Error error;
    EXPECT_EQ(item("ftp://u@example.test/")->connect(false, &error), 2);
}

} // namespace
