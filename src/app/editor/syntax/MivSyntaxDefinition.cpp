/*
 * Builds a syntax definition from one property-list file and answers which component a mark
 * belongs to. A mark is a component's position in the list plus one, so 0 stays free for
 * uncoloured text and three parallel tables (components, name numbers, ignored numbers) share one
 * index. create() makes the components first and then fills the two number tables from their
 * names; after that processText() lends the pass to the components in file order, and the lookups
 * by mark only read.
 */
#include "app/editor/syntax/MivSyntaxDefinition.h"

#include "app/editor/syntax/MivSyntaxPass.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PropertyList.h"
#include "platform/ReadAll.h"
#include "platform/RegularFile.h"

#include <QHash>

#include <unistd.h>

namespace {

// Failure to open, read or parse gives an invalid QVariant, which create() handles like contents
// that are no dictionary.
QVariant readContents(const QString& path)
{
    const plat::RegularFileOpen opened = plat::openRegularFile(path);
    if (!opened)
        return {};
    QByteArray bytes;
    // The error is checked only after the close, so a failed read does not leak the descriptor.
    const int error = plat::readAll(opened.fd, &bytes, MivSyntaxDefinition::kMaxFileSize);
    ::close(opened.fd);
    if (error != 0)
        return {};
    return plat::PropertyList::fromData(bytes).value_or(QVariant());
}

QStringList stringsOf(const QVariant& value)
{
    // Types are compared, not converted: a lone string gives an empty list, and a number within a
    // list is dropped, not turned into text.
    QStringList result;
    if (value.metaType().id() != QMetaType::QVariantList)
        return result;
    for (const QVariant& item : value.toList()) {
        if (item.metaType().id() == QMetaType::QString)
            result.append(item.toString());
    }
    return result;
}

} // namespace

std::shared_ptr<MivSyntaxDefinition> MivSyntaxDefinition::create(const QString& path, bool dark)
{
    return create(path, readContents(path), dark);
}

std::shared_ptr<MivSyntaxDefinition> MivSyntaxDefinition::create(const QString& path, const QVariant& contents,
                                                                 bool dark)
{
    std::shared_ptr<MivSyntaxDefinition> definition(new MivSyntaxDefinition());
    definition->m_fileName = path;
    definition->m_name = plat::PathString::deletingPathExtension(plat::PathString::lastPathComponent(path));
    if (contents.metaType().id() != QMetaType::QVariantMap)
        return definition;
    const QVariantMap root = contents.toMap();
    definition->m_suffixes = stringsOf(root.value(QStringLiteral("FileNameSuffixes")));
    const QVariant components = root.value(QStringLiteral("Components"));
    QStringList problems;
    if (components.metaType().id() == QMetaType::QVariantList) {
        const QVariantList list = components.toList();
        for (const QVariant& item : list) {
            if (int(definition->m_components.size()) >= kMaxComponents) {
                problems << QStringLiteral("more than %1 components").arg(kMaxComponents);
                break;
            }
            // An item that is no dictionary arrives as an empty map and still takes a place in the
            // list, and so a mark.
            auto component = std::make_unique<MivSyntaxComponent>(item.toMap(), dark);
            if (!component->problem().isEmpty())
                problems << component->problem();
            definition->m_components.push_back(std::move(component));
        }
    }
    // A file anyone may drop in says once what of it colours nothing.
    if (!problems.isEmpty()) {
        if (problems.size() > 10)
            problems = problems.mid(0, 10) << QStringLiteral("…");
        MIV_LOG_WARN(QStringLiteral("Syntax definition '%1': %2").arg(path, problems.join(QStringLiteral("; "))));
    }

    // Names are numbered from 1 in order of first appearance: components named A, B, A get 1, 2,
    // 1. A nameless component gets 0.
    QHash<QString, int> ids;
    for (const auto& component : definition->m_components) {
        const QString name = component->name();
        int id = 0;
        if (!name.isEmpty()) {
            id = ids.value(name, 0);
            if (id == 0) {
                id = int(ids.size()) + 1;
                ids.insert(name, id);
            }
        }
        definition->m_nameIds.push_back(id);
    }
    // This needs the finished name table, because a component may ignore one that comes later in
    // the file. The -1 for an unknown name equals no component's number, not even the 0 of
    // nameless ones.
    for (const auto& component : definition->m_components) {
        std::vector<int> ignoredIds;
        for (const QString& name : component->ignored())
            ignoredIds.push_back(ids.value(name, -1));
        definition->m_ignoredIds.push_back(std::move(ignoredIds));
    }
    return definition;
}

MivSyntaxDefinition::~MivSyntaxDefinition() = default;

void MivSyntaxDefinition::processText(MivSyntaxPass& pass) const
{
    for (size_t i = 0; i < m_components.size() && !pass.cancelled(); ++i) {
        // Set before the component runs, since the pass writes whatever mark is current.
        pass.setCurrentMark(int(i) + 1);
        m_components[i]->processText(pass);
    }
}

const MivSyntaxComponent* MivSyntaxDefinition::componentOfMark(int mark) const
{
    return mark >= 1 && size_t(mark) <= m_components.size() ? m_components[size_t(mark) - 1].get() : nullptr;
}

int MivSyntaxDefinition::nameIdOfMark(int mark) const
{
    return mark >= 1 && size_t(mark) <= m_nameIds.size() ? m_nameIds[size_t(mark) - 1] : 0;
}

const std::vector<int>& MivSyntaxDefinition::ignoredNameIds(int mark) const
{
    static const std::vector<int> none;
    return mark >= 1 && size_t(mark) <= m_ignoredIds.size() ? m_ignoredIds[size_t(mark) - 1] : none;
}
