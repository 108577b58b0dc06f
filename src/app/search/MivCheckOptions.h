#pragma once

// The criterion switches of one walk, copied from the find-files dialog on
// the GUI thread so that a worker never reads a widget.
struct MivCheckOptions
{
    bool checkDate = false;
    bool checkSize = false;
    bool checkOlder = false;
    bool checkDuplicates = false;
    bool dupNameState = false;
    bool dupSizeState = false;
    bool dupContentsState = false;
    bool searchInArchives = false;
};
