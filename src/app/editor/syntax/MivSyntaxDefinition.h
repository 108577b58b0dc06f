#pragma once

#include "app/editor/syntax/MivSyntaxComponent.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class MivSyntaxPass;

// One language's syntax definition: the file's suffixes and its components
// in file order. A definition file is a property-list dictionary with
// "FileNameSuffixes" and "Components"; a file that cannot be read, or is
// no such dictionary, gives a definition without suffixes and components.
// Immutable once made; shared by every document that uses it.
class MivSyntaxDefinition
{
public:
    // Files larger than this are not read: no definition needs it.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    // Marks are 16-bit; components beyond this colour nothing.
    static constexpr int kMaxComponents = 65000;

    // `dark` chooses the components' dark-appearance colours.
    static std::shared_ptr<MivSyntaxDefinition> create(const QString& path, bool dark);
    // From the parsed contents, for tests and fuzzing (path names it).
    static std::shared_ptr<MivSyntaxDefinition> create(const QString& path, const QVariant& contents, bool dark);
    ~MivSyntaxDefinition();

    QString fileName() const { return m_fileName; }
    QString name() const { return m_name; }
    QStringList suffixes() const { return m_suffixes; }
    const std::vector<std::unique_ptr<MivSyntaxComponent>>& components() const { return m_components; }

    // Every component, in order, colours the pass.
    void processText(MivSyntaxPass& pass) const;

    // The component a mark stands for (null for 0 or an unknown mark).
    const MivSyntaxComponent* componentOfMark(int mark) const;
    // Marks of components with one name share one name number (0 for none).
    int nameIdOfMark(int mark) const;
    // The name numbers a component does not start in (-1 for names no
    // component has).
    const std::vector<int>& ignoredNameIds(int mark) const;

private:
    MivSyntaxDefinition() = default;

    QString m_fileName;
    QString m_name;
    QStringList m_suffixes;
    std::vector<std::unique_ptr<MivSyntaxComponent>> m_components;
    std::vector<int> m_nameIds;
    std::vector<std::vector<int>> m_ignoredIds;
};
