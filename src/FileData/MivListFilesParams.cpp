/*
 * Starts a listing's options from the given sort and hidden flag.
 */
#include "FileData/MivListFilesParams.h"

MivListFilesParams::MivListFilesParams(const std::optional<plat::SortCriterion>& sort, bool hidden)
    : _hidden(hidden)
    , _sort(sort)
{
}
