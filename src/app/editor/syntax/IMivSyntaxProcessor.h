#pragma once

// The processors that colour a component's ranges; one shared instance per
// component type, without state of its own.
class IMivSyntaxProcessor
{
public:
    virtual ~IMivSyntaxProcessor() = default;
};
