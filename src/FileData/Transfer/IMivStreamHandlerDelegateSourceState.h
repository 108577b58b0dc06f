#pragma once

// Optional part of a source-side transfer delegate that reads a local file:
// whether the open file is still as it was when opened. A write in place
// keeps the size a copy checks but moves the file's times; a copy that saw
// it is not whole, and a move must keep its source.
class IMivStreamHandlerDelegateSourceState
{
public:
    virtual ~IMivStreamHandlerDelegateSourceState() = default;
    // False once the open file changed since it was opened.
    virtual bool sourceUnchanged() const = 0;
};
