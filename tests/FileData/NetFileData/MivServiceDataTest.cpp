#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/Extensions/UrlParameters.h"
#include "FileData/FactorySupport.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivPortValueTransformer.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "FileData/keyring/Keyring.h"
#include "platform/KeyringFileStore.h"
#include "platform/ObjectArchive.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QUrl url(const char* text) { return QUrl(QString::fromUtf8(text), QUrl::StrictMode); }

MivServiceDataPtr recordFor(const char* text)
{
    auto record = MivServiceData::serviceDataForURL(url(text), QStringLiteral(""));
    EXPECT_NE(record, nullptr) << text;
    return record;
}

QVariantMap entry(const char* ip, std::optional<int> port, int type)
{
    QVariantMap result{{QStringLiteral("ip"), QString::fromLatin1(ip)}, {QStringLiteral("type"), type}};
    if (port)
        result.insert(QStringLiteral("port"), *port);
    return result;
}

TEST(MivServiceDataTest, SchemeForServiceType)
{
    const struct
    {
        const char* type;
        const char* scheme;
    } cases[] = {
        // As discovery reports them, with the trailing dot.
        {"_smb._tcp.", "smb"},        {"_sftp-ssh._tcp.", "ssh"}, {"_ssh._tcp.", "ssh"},      {"_ftp._tcp.", "ftp"},
        {"_ftps._tcp.", "ftps"},      {"_afpovertcp._tcp.", "afp"}, {"_adisk._tcp.", "afp"},  {"_http._tcp.", "http"},
        {"_webdav._tcp.", "http"},    {"_https._tcp.", "https"},  {"_webdavs._tcp.", "https"}, {"_nfs._tcp.", "unk"},
        {"_daap._tcp", "unk"},        {"", "unk"},                {"_SMB._tcp", "unk"},         {"x_smb._tcp", "unk"},
    };
    for (const auto& item : cases)
        EXPECT_EQ(MivServiceData::schemeForServiceType(QString::fromLatin1(item.type)), QString::fromLatin1(item.scheme))
            << item.type;
    EXPECT_EQ(MivServiceData::schemeForServiceType(QString()), QStringLiteral("unk"));
}

TEST(MivServiceDataTest, ServiceTypeForScheme)
{
    const struct
    {
        const char* scheme;
        const char* type;
    } cases[] = {
        {"smb", "_smb._tcp"}, {"samba", "_smb._tcp"}, {"ssh", "_ssh._tcp"},   {"ftp", "_ftp._tcp"},
        {"ftps", "_ftps._tcp"}, {"afp", "_afpovertcp._tcp"}, {"http", "_http._tcp"}, {"https", "_https._tcp"},
        {"sftp", ""},         {"dropbox", ""},         {"SMB", ""},           {"", ""},
    };
    for (const auto& item : cases) {
        const QString type = MivServiceData::serviceTypeForScheme(QString::fromLatin1(item.scheme));
        EXPECT_EQ(type, QString::fromLatin1(item.type)) << item.scheme;
        EXPECT_FALSE(type.isNull());
    }
}

TEST(MivServiceDataTest, RecordFromAnFtpUrl)
{
    const auto record = recordFor("ftp://tester:p%40ss@192.168.1.5:990/pub");
    EXPECT_EQ(record->user(), QStringLiteral("tester"));
    EXPECT_EQ(record->password(), QStringLiteral("p@ss"));
    EXPECT_EQ(record->path(), QStringLiteral("/pub"));
    EXPECT_EQ(record->addresses(), QVariantList{entry("192.168.1.5", 990, 2)});
    EXPECT_EQ(record->ip4address(), entry("192.168.1.5", 990, 2));
    EXPECT_EQ(record->service().type, QStringLiteral("_ftp._tcp"));
    EXPECT_EQ(record->service().name, QStringLiteral("192.168.1.5:990"));
    EXPECT_EQ(record->service().domain, QStringLiteral(""));
    EXPECT_TRUE(record->name().isNull()) << "only discovery names a record";
    EXPECT_TRUE(record->enabled());
    EXPECT_EQ(record->toURL(), url("ftp://tester:p%40ss@192.168.1.5:990/pub"));
    EXPECT_EQ(record->displayString(), QStringLiteral("192.168.1.5:990"));

    // No user, no password, no port: nil fields, no "port" entry, a service named after the host.
    const auto bare = recordFor("smb://nas.local");
    EXPECT_TRUE(bare->user().isNull());
    EXPECT_TRUE(bare->password().isNull());
    EXPECT_EQ(bare->path(), QStringLiteral(""));
    EXPECT_EQ(bare->addresses(), QVariantList{entry("nas.local", std::nullopt, 2)});
    EXPECT_EQ(bare->service().name, QStringLiteral("nas.local"));
    EXPECT_EQ(bare->displayString(), QStringLiteral("nas.local"));
    EXPECT_EQ(MivServiceData::serviceDataForURL(url("ftp://h/x"), QStringLiteral("local."))->service().domain,
              QStringLiteral("local."));
    // A URL without a host still gives an entry.
    EXPECT_EQ(recordFor("ftp:///x")->ip4address().value(QStringLiteral("ip")), QStringLiteral(""));
}

TEST(MivServiceDataTest, ToUrlRoundTrips)
{
    const struct
    {
        const char* given;
        const char* made;
    } cases[] = {
        {"ftp://us%40er%3A:p%40s%3As%2F%25w@h.test:21/dir", nullptr},
        {"ftp://u:%20sp%20ace%20@h.test/", nullptr},
        {"ssh://root@[::1]:2222/home/root", nullptr},
        {"https://u@[fe80::1]/dav/", nullptr},
        {"afp://server.example.org/Share", nullptr},
        {"ftp://u@h.test", nullptr},
        {"ftp://u@h.test/", nullptr},
        {"smb://h.test/a%20b/%C3%A9", nullptr},
        // Runs of "/" in the path: one left-to-right pass halves each pair.
        {"ftp://u@h.test//pub", "ftp://u@h.test/pub"},
        {"ftp://u@h.test///pub////x", "ftp://u@h.test//pub//x"},
        // A scheme no service stands behind keeps no scheme of its own.
        {"gopher://h.test/1", "unk://h.test/1"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.given);
        const auto record = recordFor(item.given);
        EXPECT_EQ(record->toURL().toString(QUrl::FullyEncoded),
                  url(item.made ? item.made : item.given).toString(QUrl::FullyEncoded));
        // And through the URL once more: the same record (a path with runs
        // of "/" keeps shortening).
        if (!item.made) {
            EXPECT_TRUE(recordFor(record->toURL().toString(QUrl::FullyEncoded).toUtf8().constData())->isEqual(*record));
        }
    }
    // A reserved character reaches the record decoded.
    const auto reserved = recordFor("ftp://us%40er%3A:p%40s%3As%2F%25w@h.test:21/dir");
    EXPECT_EQ(reserved->user(), QStringLiteral("us@er:"));
    EXPECT_EQ(reserved->password(), QStringLiteral("p@s:s/%w"));
}

TEST(MivServiceDataTest, OnlyAnIPv4EntryMakesAUrl)
{
    auto record = recordFor("ftp://u:pw@h.test/p");
    record->setAddresses({entry("fe80::2", 21, 30)});
    EXPECT_FALSE(record->toURL().isValid());
    EXPECT_TRUE(record->displayString().isNull());
    EXPECT_TRUE(record->kcPassword().isNull());
    EXPECT_TRUE(record->isEqual(*record));
    auto twin = recordFor("ftp://u:pw@h.test/p");
    twin->setAddresses(record->addresses());
    EXPECT_FALSE(record->isEqual(*twin)) << "records without a URL are equal only to themselves";
    const plat::ArchivedObject archived = record->archived();
    ASSERT_NE(archived.find(QStringLiteral("net_service_url")), nullptr);
    EXPECT_FALSE(archived.find(QStringLiteral("net_service_url"))->isValid()) << "archived as the absent object";

    // The first entry of type 2 is the one used, wherever it stands.
    record->setAddresses({entry("fe80::2", 21, 30), entry("10.0.0.1", 2121, 2), entry("10.0.0.2", 21, 2)});
    EXPECT_EQ(record->toURL(), url("ftp://u:pw@10.0.0.1:2121/p"));
}

TEST(MivServiceDataTest, IdentityLeavesThePasswordOut)
{
    const auto withPassword = recordFor("ftp://u:one@h.test:21/p");
    const auto otherPassword = recordFor("ftp://u:two@h.test:21/p");
    const auto noPassword = recordFor("ftp://u@h.test:21/p");
    EXPECT_TRUE(withPassword->isEqual(*otherPassword));
    EXPECT_TRUE(withPassword->isEqual(*noPassword));
    EXPECT_EQ(withPassword->hash(), otherPassword->hash());
    EXPECT_EQ(withPassword->hash(), noPassword->hash());
    for (const char* different : {"ftp://v@h.test:21/p", "ftp://u@h.test/p", "ftp://u@h.test:21/q", "ftps://u@h.test:21/p",
                                  "ftp://u@g.test:21/p"})
        EXPECT_FALSE(withPassword->isEqual(*recordFor(different))) << different;
    // The description names no user information.
    EXPECT_FALSE(withPassword->description().contains(QLatin1String("one")));
    EXPECT_TRUE(withPassword->description().startsWith(QLatin1String("[ServiceData] service: ")));
}

QByteArray archiveXml(const MivServiceData& record)
{
    plat::Error error;
    const auto xml = plat::ObjectArchive::toXml(record.archived(), &error);
    EXPECT_TRUE(xml) << error.description().toStdString();
    return xml.value_or(QByteArray());
}

MivServiceDataPtr fromXml(const QByteArray& xml)
{
    plat::Error error;
    const auto object = plat::ObjectArchive::fromXml(xml, &error);
    EXPECT_TRUE(object) << error.description().toStdString();
    return object ? MivServiceData::initWithCoder(plat::ObjectArchiveReader(*object)) : nullptr;
}

TEST(MivServiceDataTest, ArchiveRoundTripWithoutThePassword)
{
    auto record = recordFor("ssh://root:Hidden-Secret@10.1.2.3:2222/srv/data");
    record->setDisplayName(QStringLiteral("Backup box"));
    record->setDescriptor(std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("sftp_key"), QStringLiteral("/k")}}));
    record->setName(QStringLiteral("found-name"));

    const QByteArray xml = archiveXml(*record);
    EXPECT_FALSE(xml.contains("Hidden-Secret"));
    const auto decoded = fromXml(xml);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->isEqual(*record));
    EXPECT_TRUE(decoded->password().isNull());
    EXPECT_EQ(decoded->user(), QStringLiteral("root"));
    EXPECT_EQ(decoded->path(), QStringLiteral("/srv/data"));
    EXPECT_EQ(decoded->displayName(), QStringLiteral("Backup box"));
    EXPECT_EQ(decoded->descriptor()->toMap(), record->descriptor()->toMap());
    EXPECT_NE(decoded->descriptor(), record->descriptor()) << "a copy of its own";
    EXPECT_TRUE(decoded->name().isNull());
    EXPECT_EQ(decoded->addresses().size(), 1);

    // No display name: the key is not written; no descriptor: the absent object.
    const auto plain = recordFor("ftp://u@h.test/");
    EXPECT_EQ(plain->archived().find(QStringLiteral("net_service_display_name")), nullptr);
    const auto plainBack = fromXml(archiveXml(*plain));
    ASSERT_NE(plainBack, nullptr);
    EXPECT_TRUE(plainBack->displayName().isNull());
    EXPECT_EQ(plainBack->descriptor(), nullptr);

    // An archive from elsewhere that carries a password gives a record without it.
    plat::ObjectArchiveWriter coder(QStringLiteral("MivServiceData"));
    coder.encodeObject(QStringLiteral("net_service_url"), url("ftp://u:leaked@h.test/p"));
    const auto fromForeign = MivServiceData::initWithCoder(plat::ObjectArchiveReader(coder.object()));
    ASSERT_NE(fromForeign, nullptr);
    EXPECT_TRUE(fromForeign->password().isNull());
    EXPECT_EQ(fromForeign->toURL(), url("ftp://u@h.test/p"));
}

TEST(MivServiceDataTest, ControlCharactersGiveNoRecord)
{
    const struct
    {
        const char* url;
        bool inPassword;
    } cases[] = {
        {"ftp://u@h.test/a%0Ab", false}, {"ftp://u@h.test/a%0Db", false}, {"ftp://u@h.test/a%00b", false},
        {"ftp://u%0A@h.test/", false},   {"ftp://u:p%0Aw@h.test/", true}, {"ftp://u:p%00w@h.test/", true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.url);
        EXPECT_EQ(MivServiceData::serviceDataForURL(url(item.url), QStringLiteral("")), nullptr);
        EXPECT_EQ(MivFileDataManager::makeInstanceForString(QString::fromLatin1(item.url), false), nullptr);
        // An archived URL loses its password before it is read.
        plat::ObjectArchiveWriter coder(QStringLiteral("MivServiceData"));
        coder.encodeObject(QStringLiteral("net_service_url"), url(item.url));
        const auto decoded = MivServiceData::initWithCoder(plat::ObjectArchiveReader(coder.object()));
        EXPECT_EQ(decoded == nullptr, !item.inPassword);
        if (decoded) {
            EXPECT_TRUE(decoded->password().isNull());
        }
    }
}

TEST(MivServiceDataTest, EnabledTypes)
{
    auto record = std::make_shared<MivServiceData>();
    for (const char* type : {"_adisk._tcp.", "_smb._tcp.", "_ssh._tcp.", "_ftps._tcp.", "_sftp-ssh._tcp.", "_webdav._tcp.",
                             "_http._tcp.", "_webdavs._tcp.", "_https._tcp.", "_ftp._tcp.", "_afpovertcp._tcp."}) {
        record->setService({QString(), QString::fromLatin1(type), QString(), {}, {}});
        EXPECT_TRUE(record->enabled()) << type;
    }
    for (const char* type : {"_nfs._tcp.", "_svn._tcp.", "_airport._tcp.", "_daap._tcp.", "_net-assistant._udp.", ""}) {
        record->setService({QString(), QString::fromLatin1(type), QString(), {}, {}});
        EXPECT_FALSE(record->enabled()) << type;
    }
}

TEST(MivServiceDataTest, PasswordsComeFromTheKeyring)
{
    QTemporaryDir dir(mivtest::TestEnvironment::root() + QStringLiteral("/keyring-XXXXXX"));
    plat::KeyringStore::setDefaultStore(std::make_shared<plat::KeyringFileStore>(dir.path() + QStringLiteral("/kr")));
    const std::shared_ptr<void> restore(nullptr, [](void*) { plat::KeyringStore::setDefaultStore(nullptr); });
    ASSERT_TRUE(Keyring::sharedKeyring()->addPasswordForURL(url("ftp://tester:kept@127.0.0.1:2121/pub")));
    EXPECT_EQ(recordFor("ftp://tester@127.0.0.1:2121/pub/")->kcPassword(), QStringLiteral("kept"));
    EXPECT_EQ(MivServiceData::passwordForURL(url("ftp://tester@127.0.0.1:2121/pub")), QStringLiteral("kept"));
    EXPECT_TRUE(MivServiceData::passwordForURL(url("ftp://127.0.0.1:2121/pub")).isNull());
    EXPECT_TRUE(MivServiceData::passwordForURL(QUrl()).isNull());
    EXPECT_TRUE(recordFor("ftp://other@127.0.0.1:2121/pub")->kcPassword().isNull());
}

TEST(MivServiceDataTest, PortValueTransformer)
{
    EXPECT_EQ(MivPortValueTransformer::transformedValue(2121), QStringLiteral("2121"));
    EXPECT_EQ(MivPortValueTransformer::transformedValue(QVariant()), QStringLiteral("0"));
    EXPECT_EQ(MivPortValueTransformer::reverseTransformedValue(QStringLiteral("990")), QVariant(qlonglong(990)));
    EXPECT_FALSE(MivPortValueTransformer::reverseTransformedValue(QString()).isValid());
    EXPECT_FALSE(MivPortValueTransformer::reverseTransformedValue(QStringLiteral("ninety")).isValid());
    EXPECT_TRUE(MivPortValueTransformer::allowsReverseTransformation());
}

class MivServiceDataFactoryTest : public factorytest::FactoryTest
{
};

TEST_F(MivServiceDataFactoryTest, ServerStringsBecomeNetworkPlaces)
{
    for (const char* text : {"ftp://user:pw@h.test/x", "sftp://h/x", "smb://nas.local/share"}) {
        SCOPED_TRACE(text);
        const auto place = std::dynamic_pointer_cast<MivNetworkFileData>(
            MivFileDataManager::makeInstanceForString(QString::fromLatin1(text), false));
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place->parent(), MivNetworkRootData::sharedInstance());
        ASSERT_NE(place->serviceData(), nullptr);
        EXPECT_TRUE(place->serviceData()->isEqual(*recordFor(text)));
        EXPECT_TRUE(place->interactive());
        EXPECT_FALSE(place->rememberPassword());
    }
    EXPECT_EQ(MivFileDataManager::makeInstanceForString(QStringLiteral("file:relative"), false), nullptr);

    const auto sheetPlace = recordFor("ftp://u@h.test/")->createNetworkFileDataWithDisplayName(QStringLiteral("Named"), true);
    EXPECT_FALSE(sheetPlace->interactive());
    EXPECT_TRUE(sheetPlace->rememberPassword());
    EXPECT_EQ(sheetPlace->serviceData()->displayName(), QStringLiteral("Named"));
}

TEST_F(MivServiceDataFactoryTest, InstanceForServiceData)
{
    // A record of no back-end gives the plain remote item, with a copy of the options.
    const auto record = recordFor("gopher://h.test/1");
    record->setDescriptor(std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("k"), 1}}));
    const auto item = std::dynamic_pointer_cast<MivRemoteFileData>(MivFileDataManager::makeInstanceForServiceData(record, false));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->fileURL(), url("unk://h.test/1"));
    ASSERT_NE(item->descriptor(), nullptr);
    EXPECT_NE(item->descriptor(), record->descriptor());
    EXPECT_EQ(item->descriptor()->toMap(), record->descriptor()->toMap());

    // An SSH record without a path starts at "/"; other records keep theirs.
    const auto ssh = recordFor("ssh://root@h.test");
    MivFileDataManager::makeInstanceForServiceData(ssh, false);
    EXPECT_EQ(ssh->path(), QStringLiteral("/"));
    const auto ftp = recordFor("ftp://u@h.test");
    MivFileDataManager::makeInstanceForServiceData(ftp, false);
    EXPECT_EQ(ftp->path(), QStringLiteral(""));

    const auto noUrl = recordFor("ftp://u@h.test/");
    noUrl->setAddresses({});
    EXPECT_EQ(MivFileDataManager::makeInstanceForServiceData(noUrl, false), nullptr);
    EXPECT_EQ(MivFileDataManager::makeInstanceForServiceData(nullptr, false), nullptr);
}

} // namespace
