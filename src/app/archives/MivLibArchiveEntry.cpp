/*
 * Moves the fields into the record, since their unique_ptr part rules out copying.
 */
#include "app/archives/MivLibArchiveEntry.h"

MivLibArchiveEntry::MivLibArchiveEntry(Fields fields)
    : m_fields(std::move(fields))
{
}
