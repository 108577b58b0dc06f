#pragma once

#include "FileData/MivSimpleFileData.h"
#include "FileData/NetFileData/MivServiceData.h"

// A network place: a saved or discovered connection shown as a folder in the
// network root. So far its service data and flags; connecting and listing
// come with the remote file systems.
class MivNetworkFileData : public MivSimpleFileData
{
public:
    explicit MivNetworkFileData(MivServiceDataPtr serviceData = nullptr);

    MivServiceDataPtr serviceData() const;
    void setServiceData(const MivServiceDataPtr& serviceData);

    // A hidden place cannot be opened as a folder.
    bool hidden() const override;
    void setHidden(bool hidden);
    // Whether connecting may ask the user for credentials.
    bool interactive() const;
    void setInteractive(bool interactive);
    // Whether a password typed in while connecting goes to the keychain.
    bool rememberPassword() const;
    void setRememberPassword(bool rememberPassword);

private:
    MivServiceDataPtr _serviceData MIV_GUARDED_BY(fieldLock());
    bool _hidden MIV_GUARDED_BY(fieldLock()) = false;
    bool _interactive MIV_GUARDED_BY(fieldLock()) = true;
    bool _rememberPassword MIV_GUARDED_BY(fieldLock()) = false;
};

using MivNetworkFileDataPtr = std::shared_ptr<MivNetworkFileData>;
