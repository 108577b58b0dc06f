#pragma once

// Told by the find sheet when a search ended; it reads the sheet's range.
class ITextSearchDelegate
{
public:
    virtual ~ITextSearchDelegate() = default;
    virtual void searchDidFinish() = 0;
};
