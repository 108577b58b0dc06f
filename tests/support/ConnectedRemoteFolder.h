#pragma once

#include "FileData/MivConnectionDescriptor.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/Error.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace mivtest {

// The server's folder at that address, opened as the connection sheet opens
// one (with the descriptor's options, if any) and connected; null (with a
// failed expectation) when the address names no remote folder.
inline MivFileDataPtr connectedRemoteFolder(const QUrl& url, const MivConnectionDescriptorPtr& descriptor = nullptr)
{
    const MivFileDataPtr made = MivFileDataManager::remoteFileDataForURL(url, false);
    auto* remote = dynamic_cast<MivRemoteFileData*>(made.get());
    EXPECT_NE(remote, nullptr);
    if (!remote)
        return nullptr;
    if (descriptor)
        remote->setDescriptor(descriptor);
    remote->openRootForOwner(MivNetworkRootData::sharedInstance());
    plat::Error error;
    EXPECT_EQ(remote->connect(false, &error), 0) << error.description().toStdString();
    return made;
}

// Logs in with that key file.
inline MivConnectionDescriptorPtr keyFileDescriptor(const QString& keyFile)
{
    return std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("keys_path"), keyFile}});
}

} // namespace mivtest
