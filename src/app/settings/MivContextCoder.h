#pragma once

#include "app/settings/MivContext.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace plat {
class ObjectArchiveWriter;
class ObjectArchiveReader;
}

// The settings archive: its keys in the order archives hold them, each with
// how it is written and read back. MivContext's encodeWithCoder and
// initWithCoder run this table. A plain property is one row of it; the keys
// that need more are coded by their group's file (MivContextCoder_<Group>.cpp).
// Archives of earlier versions have this order and the tests hold it; reading
// does not depend on it.
class MivContextCoder
{
public:
    static constexpr const char* kClassName = "MivContext";

    // What one archive holds: the context's fields and its general store.
    struct Values
    {
        MivContext::Fields fields;
        QVariantMap dict;
    };

    static plat::ArchivedObject encode(const Values& values);
    // Reads over the values of a new context: a key that is missing or holds
    // another kind of value leaves the default, unless its row says otherwise.
    // Then the steps that need several keys: a dark scheme from a light one,
    // the one-time migration.
    static void decode(const plat::ObjectArchiveReader& coder, Values& values);

    // The marker of the one-time migration in the general store. A new
    // context carries it already, so its choices are never "migrated" away.
    static QString migrationKey();

private:
    using Fields = MivContext::Fields;
    using Encode = std::function<void(const Values& values, const QString& key, plat::ObjectArchiveWriter& coder)>;
    // Empty for a key that another key's row reads.
    using Decode = std::function<void(const plat::ObjectArchiveReader& coder, const QString& key, Values& values)>;
    struct Key
    {
        QString name;
        Encode encode;
        Decode decode;
    };

    static const QList<Key>& keys();

    // Plain properties (MivContextCoder_Plain.cpp). Unless said otherwise a
    // missing key, or a value of another kind, keeps the default.
    static Key boolKey(const char* name, bool Fields::*field);
    // A missing key reads false.
    static Key boolOrFalseKey(const char* name, bool Fields::*field);
    static Key int32Key(const char* name, qint32 Fields::*field);
    static Key int64Key(const char* name, qint64 Fields::*field);
    // A text object; the absent object makes the text absent.
    static Key textKey(const char* name, QString Fields::*field);
    // Anything but a text, a missing key included, makes the text absent.
    static Key textOrAbsentKey(const char* name, QString Fields::*field);
    // Number objects, written unsigned; read from any number.
    static Key signedNumberKey(const char* name, qint64 Fields::*field);
    static Key unsignedNumberKey(const char* name, quint64 Fields::*field);
    // A number object that may be absent; a present key that holds no number
    // makes it absent.
    static Key numberOrAbsentKey(const char* name, QVariant Fields::*field);

    // A scalar written by the archiver's own encoder for its kind; a missing
    // key keeps the default or, with `absentReadsDecoded`, reads what the
    // decoder answers for a missing key.
    template <class T>
    static Key scalarKey(const char* name, T Fields::*field,
                         void (plat::ObjectArchiveWriter::*encode)(const QString&, T),
                         T (plat::ObjectArchiveReader::*decode)(const QString&) const, bool absentReadsDecoded);

    // Colour schemes (MivContextCoder_Colors.cpp).
    static Key colorSchemeKey(const char* name, std::optional<QVariantMap> Fields::*field);
    static void completeColorSchemes(Fields& fields);

    // Fonts (MivContextCoder_Fonts.cpp): a size and a family, written as two
    // keys and read as a pair by the size's row.
    static Key fontSizeKey(const char* name, const char* familyName, QVariant Fields::*size, QString Fields::*family);
    static Key fontFamilyKey(const char* name, QString Fields::*family);

    // The two sides of the main window (MivContextCoder_Sides.cpp).
    static Key sideKey(const char* name, std::shared_ptr<MivContextEntry> Fields::*field);

    // What the user set up to run (MivContextCoder_Commands.cpp): tools,
    // external editors and viewers, non-menu shortcuts.
    static Key toolsKey(const char* name);
    static Key extEditorsKey(const char* name);
    static Key shortcutsKey(const char* name);

    // The general store (MivContextCoder_Store.cpp).
    static Key storeKey(const char* name);
    static void migrateOnce(Values& values);
};
