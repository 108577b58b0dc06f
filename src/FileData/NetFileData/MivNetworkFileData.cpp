#include "FileData/NetFileData/MivNetworkFileData.h"

MivNetworkFileData::MivNetworkFileData(MivServiceDataPtr serviceData) : _serviceData(std::move(serviceData)) {}

MivServiceDataPtr MivNetworkFileData::serviceData() const { return readField(&MivNetworkFileData::_serviceData); }
void MivNetworkFileData::setServiceData(const MivServiceDataPtr& serviceData) { writeField(&MivNetworkFileData::_serviceData, serviceData); }

bool MivNetworkFileData::hidden() const { return readField(&MivNetworkFileData::_hidden); }
void MivNetworkFileData::setHidden(bool hidden) { writeField(&MivNetworkFileData::_hidden, hidden); }

bool MivNetworkFileData::interactive() const { return readField(&MivNetworkFileData::_interactive); }
void MivNetworkFileData::setInteractive(bool interactive) { writeField(&MivNetworkFileData::_interactive, interactive); }

bool MivNetworkFileData::rememberPassword() const { return readField(&MivNetworkFileData::_rememberPassword); }
void MivNetworkFileData::setRememberPassword(bool rememberPassword)
{
    writeField(&MivNetworkFileData::_rememberPassword, rememberPassword);
}
