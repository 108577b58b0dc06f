/*
 * Reads a row's texts from its status record at the time of the call; a row without a record gives
 * empty strings.
 */
#include "app/plugins/vcs/MivSvnSelectData.h"

MivSvnSelectData::MivSvnSelectData(ISvnStatusPtr status)
    : m_status(std::move(status))
{
}

QString MivSvnSelectData::path() const { return m_status ? m_status->path() : QString(); }

QString MivSvnSelectData::textStat() const { return m_status ? m_status->textStatusString() : QString(); }

QString MivSvnSelectData::propStat() const { return m_status ? m_status->propStatusString() : QString(); }
