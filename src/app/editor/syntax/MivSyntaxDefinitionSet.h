#pragma once

#include "app/editor/syntax/MivSyntaxDefinition.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Every syntax definition loaded from a list of folders, in load order, and
// the map from a file suffix to the definition that colours it: a later
// definition takes a suffix from an earlier one, so the program's own
// definitions (loaded last) win over those of the system and of the user.
// Suffixes compare exactly, letter case included. Immutable once loaded.
class MivSyntaxDefinitionSet
{
public:
    // A definitions folder may hold sub-folders; deeper levels, and more
    // files than this, are not looked at.
    static constexpr int kMaxDepth = 8;
    static constexpr int kMaxFiles = 4096;

    // The folders the program loads, in order: the user's
    // ($XDG_DATA_HOME/mivo/Syntax Definitions), each $XDG_DATA_DIRS entry's,
    // then the program's own.
    static QStringList standardFolders();
    // The program's set, loaded from the standard folders on first use and
    // kept for the life of the process. GUI thread.
    static const MivSyntaxDefinitionSet& shared();
    // Forgets the program's set, so the next use loads the folders again
    // (tests that put definitions there). Documents keep their definitions.
    static void resetSharedForTesting();

    // `dark` chooses the dark-appearance colours.
    MivSyntaxDefinitionSet(const QStringList& folders, bool dark);
    ~MivSyntaxDefinitionSet();

    const std::vector<std::shared_ptr<MivSyntaxDefinition>>& definitions() const { return m_definitions; }
    // The definition for the suffix (a path extension without the dot), or null.
    std::shared_ptr<MivSyntaxDefinition> definitionForSuffix(const QString& suffix) const;
    // The definition for a file path's extension, or null.
    std::shared_ptr<MivSyntaxDefinition> definitionForPath(const QString& path) const;

private:
    void addSyntaxFilesForPath(const QString& folder, bool dark);

    std::vector<std::shared_ptr<MivSyntaxDefinition>> m_definitions;
    QHash<QString, size_t> m_suffixes;
};
