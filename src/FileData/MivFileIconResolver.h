#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QString>

// The icons of file types as shared descriptors: one per MIME type (its
// theme icon, then its generic icon, then the generic document icon) and
// one more per type with the link emblem. A listing of 100,000 rows holds
// as many icons as it has types, never one per row. The type of a name
// comes from the one MIME type table (MivMimeTypeTable), which the items'
// kind uses too. Any thread.
class MivFileIconResolver
{
public:
    MivFileIconResolver() = delete;

    // The theme name of the link emblem that linkIcon puts on icons.
    static QString linkEmblemName();

    // The icon of files of the MIME type; null for an empty name.
    static MivIconDescriptorPtr iconForMimeType(const QString& mimeTypeName);
    // The icon of the type the file name gives; null when the name says
    // nothing of its type.
    static MivIconDescriptorPtr iconForFileName(const QString& fileName);
    // The icon with the link emblem: the same descriptor every time for a
    // shared icon (a type's, the file and folder icons), a new one for any
    // other. An icon that carries the emblem already is answered as it is;
    // null stays null.
    static MivIconDescriptorPtr linkIcon(const MivIconDescriptorPtr& icon);
};
