#pragma once

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/keyring/Keyring.h"
#include "platform/KeyringStore.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace keyringtest {

inline QUrl url(const char* text) { return QUrl(QString::fromUtf8(text), QUrl::StrictMode); }

// The password a look-up fills in ("" when none).
inline QString storedPassword(const Keyring& keyring, const char* text)
{
    return UrlParameters::passwordByReplacingPercentEscapes(keyring.URLWithPasswordForURL(url(text)));
}

// Forwards to a store and counts the calls, to show which operations never
// reach it.
class CountingStore : public plat::KeyringStore
{
public:
    explicit CountingStore(std::shared_ptr<plat::KeyringStore> inner)
        : m_inner(std::move(inner))
    {
    }

    qint32 findInternetPassword(const plat::KeyringInternetKey& key, QByteArray* password) override
    {
        ++calls;
        return m_inner->findInternetPassword(key, password);
    }
    qint32 addInternetPassword(const plat::KeyringInternetKey& key, const QByteArray& password) override
    {
        ++calls;
        return m_inner->addInternetPassword(key, password);
    }
    qint32 modifyInternetPassword(const plat::KeyringInternetKey& key, const QByteArray& password) override
    {
        ++calls;
        return m_inner->modifyInternetPassword(key, password);
    }
    qint32 deleteInternetPassword(const plat::KeyringInternetKey& key) override
    {
        ++calls;
        return m_inner->deleteInternetPassword(key);
    }
    qint32 findGenericPassword(const plat::KeyringGenericKey& key, QByteArray* password) override
    {
        ++calls;
        return m_inner->findGenericPassword(key, password);
    }
    qint32 addGenericPassword(const plat::KeyringGenericKey& key, const QByteArray& password) override
    {
        ++calls;
        return m_inner->addGenericPassword(key, password);
    }
    qint32 modifyGenericPassword(const plat::KeyringGenericKey& key, const QByteArray& password) override
    {
        ++calls;
        return m_inner->modifyGenericPassword(key, password);
    }
    qint32 deleteGenericPassword(const plat::KeyringGenericKey& key) override
    {
        ++calls;
        return m_inner->deleteGenericPassword(key);
    }
    QString location() const override { return m_inner->location(); }

    std::atomic<int> calls{0};

private:
    std::shared_ptr<plat::KeyringStore> m_inner;
};

// The password-store rules, run against every backend present. Each group
// uses hosts of its own, so the groups need no empty store between them.
inline void checkKeyringRules(const std::shared_ptr<plat::KeyringStore>& backend)
{
    const auto store = std::make_shared<CountingStore>(backend);
    const Keyring keyring(store);

    {
        SCOPED_TRACE("one trailing slash is not part of the path; \"/\" alone is");
        ASSERT_TRUE(keyring.addPasswordForURL(url("ftp://u:pw1@h1.test/dir/")));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h1.test/dir"), QStringLiteral("pw1"));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h1.test/dir/"), QStringLiteral("pw1"));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h1.test/dir//"), QString()) << "only one slash goes";
        ASSERT_TRUE(keyring.addPasswordForURL(url("ftp://u:pw2@h2.test/")));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h2.test/"), QStringLiteral("pw2"));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h2.test"), QString()) << "no path is not the root";
    }
    {
        SCOPED_TRACE("a port and no port are different items");
        ASSERT_TRUE(keyring.addPasswordForURL(url("ftp://u:with-port@h3.test:2121/p")));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h3.test:2121/p"), QStringLiteral("with-port"));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h3.test/p"), QString());
        ASSERT_TRUE(keyring.addPasswordForURL(url("ftp://u:no-port@h3.test/p")));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h3.test/p"), QStringLiteral("no-port"));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h3.test:2121/p"), QStringLiteral("with-port"));
    }
    {
        SCOPED_TRACE("protocol codes: each scheme its own, samba any");
        ASSERT_TRUE(keyring.addPasswordForURL(url("ftp://u:ftp-pw@h4.test/p")));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h4.test/p"), QStringLiteral("ftp-pw"));
        EXPECT_EQ(storedPassword(keyring, "FTP://u@h4.test/p"), QStringLiteral("ftp-pw"));
        EXPECT_EQ(storedPassword(keyring, "ftps://u@h4.test/p"), QString());
        EXPECT_EQ(storedPassword(keyring, "ssh://u@h4.test/p"), QString());
        EXPECT_EQ(storedPassword(keyring, "samba://u@h4.test/p"), QStringLiteral("ftp-pw"));
    }
    {
        SCOPED_TRACE("absence is no error");
        const QUrl missing = url("ftp://u@h5.test/p");
        EXPECT_EQ(keyring.URLWithPasswordForURL(missing), missing);
        EXPECT_TRUE(keyring.removePasswordForURL(missing));
        EXPECT_EQ(keyring.genericPasswordForService(QStringLiteral("SSH"), QStringLiteral("/nowhere")), QString());
        EXPECT_TRUE(keyring.removeGenericPasswordForService(QStringLiteral("SSH"), QStringLiteral("/nowhere")));
    }
    {
        SCOPED_TRACE("an add that meets an item keeps its password; set with none removes");
        ASSERT_TRUE(keyring.addPasswordForURL(url("ftp://u:first@h6.test/p")));
        EXPECT_TRUE(keyring.addPasswordForURL(url("ftp://u:second@h6.test/p")));
        EXPECT_TRUE(keyring.setPasswordForURL(url("ftp://u:third@h6.test/p")));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h6.test/p"), QStringLiteral("first"));
        EXPECT_TRUE(keyring.setPasswordForURL(url("ftp://u@h6.test/p")));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h6.test/p"), QString());
    }
    {
        SCOPED_TRACE("an update adds when there is nothing to update");
        EXPECT_TRUE(keyring.updatePasswordForURL(url("ftp://u:made@h7.test/p/")));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h7.test/p"), QStringLiteral("made"));
        EXPECT_TRUE(keyring.updatePasswordForURL(url("ftp://u:changed@h7.test/p")));
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h7.test/p"), QStringLiteral("changed"));
        EXPECT_FALSE(keyring.updatePasswordForURL(url("ftp://u@h7.test/p"))) << "no password";
        EXPECT_EQ(storedPassword(keyring, "ftp://u@h7.test/p"), QStringLiteral("changed"));
    }
    {
        SCOPED_TRACE("escapes: the password is stored decoded and comes back escaped");
        ASSERT_TRUE(keyring.addPasswordForURL(url("ftp://us%40er:p%40ss%3Aw%2F@h8.test/a%20b")));
        const QUrl found = keyring.URLWithPasswordForURL(url("ftp://us%40er@h8.test/a%20b"));
        EXPECT_EQ(UrlParameters::passwordByReplacingPercentEscapes(found), QStringLiteral("p@ss:w/"));
        EXPECT_EQ(found.userName(QUrl::FullyDecoded), QStringLiteral("us@er"));
        EXPECT_EQ(found.host(), QStringLiteral("h8.test"));
        EXPECT_EQ(UrlParameters::pathByReplacingPercentEscapes(found), QStringLiteral("/a b"));
    }
    {
        SCOPED_TRACE("generic passwords; an empty one is not stored");
        const QString service = QStringLiteral("SSH");
        const QString account = QStringLiteral("/home/u/.ssh/id_ed25519");
        EXPECT_FALSE(keyring.addGenericPassword(QString(), service, account));
        EXPECT_FALSE(keyring.addGenericPassword(QStringLiteral(""), service, account));
        EXPECT_EQ(keyring.genericPasswordForService(service, account), QString());
        EXPECT_TRUE(keyring.addGenericPassword(QStringLiteral("phrase"), service, account));
        EXPECT_TRUE(keyring.addGenericPassword(QStringLiteral("other"), service, account));
        EXPECT_EQ(keyring.genericPasswordForService(service, account), QStringLiteral("phrase"));
        EXPECT_TRUE(keyring.updateGenericPassword(QStringLiteral("renewed"), service, account));
        EXPECT_EQ(keyring.genericPasswordForService(service, account), QStringLiteral("renewed"));
        EXPECT_TRUE(keyring.updateGenericPassword(QStringLiteral("fresh"), service, QStringLiteral("/other")));
        EXPECT_EQ(keyring.genericPasswordForService(service, QStringLiteral("/other")), QStringLiteral("fresh"));
        EXPECT_TRUE(keyring.removeGenericPasswordForService(service, account));
        EXPECT_EQ(keyring.genericPasswordForService(service, account), QString());
    }
    {
        SCOPED_TRACE("no user, or a password already there: the store is not asked");
        const int before = store->calls;
        for (const char* text :
             {"ftp://h9.test/p", "ftp://:pw@h9.test/p", "ftp://u:given@h9.test/p", "ftp://u:@h9.test/p"})
            EXPECT_EQ(keyring.URLWithPasswordForURL(url(text)), url(text)) << text;
        EXPECT_FALSE(keyring.addPasswordForURL(url("ftp://:pw@h9.test/p")));
        EXPECT_FALSE(keyring.updatePasswordForURL(url("ftp://:pw@h9.test/p")));
        EXPECT_FALSE(keyring.removePasswordForURL(url("ftp://h9.test/p")));
        EXPECT_FALSE(keyring.addPasswordForURL(url("ftp://u@h9.test/p")));
        EXPECT_EQ(store->calls, before);
    }
}

} // namespace keyringtest
