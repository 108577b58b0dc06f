#pragma once

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/keychain/Keychain.h"
#include "platform/KeychainStore.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace keychaintest {

inline QUrl url(const char* text) { return QUrl(QString::fromUtf8(text), QUrl::StrictMode); }

// The password a look-up fills in ("" when none).
inline QString storedPassword(const Keychain& keychain, const char* text)
{
    return UrlParameters::passwordByReplacingPercentEscapes(keychain.URLWithPasswordForURL(url(text)));
}

// Forwards to a store and counts the calls, to show which operations never
// reach it.
class CountingStore : public plat::KeychainStore
{
public:
    explicit CountingStore(std::shared_ptr<plat::KeychainStore> inner) : m_inner(std::move(inner)) {}

    qint32 findInternetPassword(const plat::KeychainInternetKey& key, QByteArray* password) override
    {
        ++calls;
        return m_inner->findInternetPassword(key, password);
    }
    qint32 addInternetPassword(const plat::KeychainInternetKey& key, const QByteArray& password) override
    {
        ++calls;
        return m_inner->addInternetPassword(key, password);
    }
    qint32 modifyInternetPassword(const plat::KeychainInternetKey& key, const QByteArray& password) override
    {
        ++calls;
        return m_inner->modifyInternetPassword(key, password);
    }
    qint32 deleteInternetPassword(const plat::KeychainInternetKey& key) override
    {
        ++calls;
        return m_inner->deleteInternetPassword(key);
    }
    qint32 findGenericPassword(const plat::KeychainGenericKey& key, QByteArray* password) override
    {
        ++calls;
        return m_inner->findGenericPassword(key, password);
    }
    qint32 addGenericPassword(const plat::KeychainGenericKey& key, const QByteArray& password) override
    {
        ++calls;
        return m_inner->addGenericPassword(key, password);
    }
    qint32 modifyGenericPassword(const plat::KeychainGenericKey& key, const QByteArray& password) override
    {
        ++calls;
        return m_inner->modifyGenericPassword(key, password);
    }
    qint32 deleteGenericPassword(const plat::KeychainGenericKey& key) override
    {
        ++calls;
        return m_inner->deleteGenericPassword(key);
    }
    QString location() const override { return m_inner->location(); }

    std::atomic<int> calls{0};

private:
    std::shared_ptr<plat::KeychainStore> m_inner;
};

// The password-store rules, run against every backend present. Each group
// uses hosts of its own, so the groups need no empty store between them.
inline void checkKeychainRules(const std::shared_ptr<plat::KeychainStore>& backend)
{
    const auto store = std::make_shared<CountingStore>(backend);
    const Keychain keychain(store);

    {
        SCOPED_TRACE("one trailing slash is not part of the path; \"/\" alone is");
        ASSERT_TRUE(keychain.addPasswordForURL(url("ftp://u:pw1@h1.test/dir/")));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h1.test/dir"), QStringLiteral("pw1"));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h1.test/dir/"), QStringLiteral("pw1"));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h1.test/dir//"), QString()) << "only one slash goes";
        ASSERT_TRUE(keychain.addPasswordForURL(url("ftp://u:pw2@h2.test/")));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h2.test/"), QStringLiteral("pw2"));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h2.test"), QString()) << "no path is not the root";
    }
    {
        SCOPED_TRACE("a port and no port are different items");
        ASSERT_TRUE(keychain.addPasswordForURL(url("ftp://u:with-port@h3.test:2121/p")));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h3.test:2121/p"), QStringLiteral("with-port"));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h3.test/p"), QString());
        ASSERT_TRUE(keychain.addPasswordForURL(url("ftp://u:no-port@h3.test/p")));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h3.test/p"), QStringLiteral("no-port"));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h3.test:2121/p"), QStringLiteral("with-port"));
    }
    {
        SCOPED_TRACE("protocol codes: each scheme its own, samba any");
        ASSERT_TRUE(keychain.addPasswordForURL(url("ftp://u:ftp-pw@h4.test/p")));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h4.test/p"), QStringLiteral("ftp-pw"));
        EXPECT_EQ(storedPassword(keychain, "FTP://u@h4.test/p"), QStringLiteral("ftp-pw"));
        EXPECT_EQ(storedPassword(keychain, "ftps://u@h4.test/p"), QString());
        EXPECT_EQ(storedPassword(keychain, "ssh://u@h4.test/p"), QString());
        EXPECT_EQ(storedPassword(keychain, "samba://u@h4.test/p"), QStringLiteral("ftp-pw"));
    }
    {
        SCOPED_TRACE("absence is no error");
        const QUrl missing = url("ftp://u@h5.test/p");
        EXPECT_EQ(keychain.URLWithPasswordForURL(missing), missing);
        EXPECT_TRUE(keychain.removePasswordForURL(missing));
        EXPECT_EQ(keychain.genericPasswordForService(QStringLiteral("SSH"), QStringLiteral("/nowhere")), QString());
        EXPECT_TRUE(keychain.removeGenericPasswordForService(QStringLiteral("SSH"), QStringLiteral("/nowhere")));
    }
    {
        SCOPED_TRACE("an add that meets an item keeps its password; set with none removes");
        ASSERT_TRUE(keychain.addPasswordForURL(url("ftp://u:first@h6.test/p")));
        EXPECT_TRUE(keychain.addPasswordForURL(url("ftp://u:second@h6.test/p")));
        EXPECT_TRUE(keychain.setPasswordForURL(url("ftp://u:third@h6.test/p")));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h6.test/p"), QStringLiteral("first"));
        EXPECT_TRUE(keychain.setPasswordForURL(url("ftp://u@h6.test/p")));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h6.test/p"), QString());
    }
    {
        SCOPED_TRACE("an update adds when there is nothing to update");
        EXPECT_TRUE(keychain.updatePasswordForURL(url("ftp://u:made@h7.test/p/")));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h7.test/p"), QStringLiteral("made"));
        EXPECT_TRUE(keychain.updatePasswordForURL(url("ftp://u:changed@h7.test/p")));
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h7.test/p"), QStringLiteral("changed"));
        EXPECT_FALSE(keychain.updatePasswordForURL(url("ftp://u@h7.test/p"))) << "no password";
        EXPECT_EQ(storedPassword(keychain, "ftp://u@h7.test/p"), QStringLiteral("changed"));
    }
    {
        SCOPED_TRACE("escapes: the password is stored decoded and comes back escaped");
        ASSERT_TRUE(keychain.addPasswordForURL(url("ftp://us%40er:p%40ss%3Aw%2F@h8.test/a%20b")));
        const QUrl found = keychain.URLWithPasswordForURL(url("ftp://us%40er@h8.test/a%20b"));
        EXPECT_EQ(UrlParameters::passwordByReplacingPercentEscapes(found), QStringLiteral("p@ss:w/"));
        EXPECT_EQ(found.userName(QUrl::FullyDecoded), QStringLiteral("us@er"));
        EXPECT_EQ(found.host(), QStringLiteral("h8.test"));
        EXPECT_EQ(UrlParameters::pathByReplacingPercentEscapes(found), QStringLiteral("/a b"));
    }
    {
        SCOPED_TRACE("generic passwords; an empty one is not stored");
        const QString service = QStringLiteral("SSH");
        const QString account = QStringLiteral("/home/u/.ssh/id_ed25519");
        EXPECT_FALSE(keychain.addGenericPassword(QString(), service, account));
        EXPECT_FALSE(keychain.addGenericPassword(QStringLiteral(""), service, account));
        EXPECT_EQ(keychain.genericPasswordForService(service, account), QString());
        EXPECT_TRUE(keychain.addGenericPassword(QStringLiteral("phrase"), service, account));
        EXPECT_TRUE(keychain.addGenericPassword(QStringLiteral("other"), service, account));
        EXPECT_EQ(keychain.genericPasswordForService(service, account), QStringLiteral("phrase"));
        EXPECT_TRUE(keychain.updateGenericPassword(QStringLiteral("renewed"), service, account));
        EXPECT_EQ(keychain.genericPasswordForService(service, account), QStringLiteral("renewed"));
        EXPECT_TRUE(keychain.updateGenericPassword(QStringLiteral("fresh"), service, QStringLiteral("/other")));
        EXPECT_EQ(keychain.genericPasswordForService(service, QStringLiteral("/other")), QStringLiteral("fresh"));
        EXPECT_TRUE(keychain.removeGenericPasswordForService(service, account));
        EXPECT_EQ(keychain.genericPasswordForService(service, account), QString());
    }
    {
        SCOPED_TRACE("no user, or a password already there: the store is not asked");
        const int before = store->calls;
        for (const char* text : {"ftp://h9.test/p", "ftp://:pw@h9.test/p", "ftp://u:given@h9.test/p", "ftp://u:@h9.test/p"})
            EXPECT_EQ(keychain.URLWithPasswordForURL(url(text)), url(text)) << text;
        EXPECT_FALSE(keychain.addPasswordForURL(url("ftp://:pw@h9.test/p")));
        EXPECT_FALSE(keychain.updatePasswordForURL(url("ftp://:pw@h9.test/p")));
        EXPECT_FALSE(keychain.removePasswordForURL(url("ftp://h9.test/p")));
        EXPECT_FALSE(keychain.addPasswordForURL(url("ftp://u@h9.test/p")));
        EXPECT_EQ(store->calls, before);
    }
}

} // namespace keychaintest
