/*
 * Splits an item's path once, when the row is made, so that later comparisons run against the name
 * the row started with. The two static helpers serve both ends of a preview: the engine tests
 * names with one while judging rows, and the table model turns the verdict into translated words
 * with the other.
 */
#include "app/filetools/MivMultiRenameData.h"

#include "FileData/MivFileData.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QCoreApplication>

MivMultiRenameData::MivMultiRenameData(const MivFileDataPtr& data)
    : m_data(data)
{
    // Without an item both texts stay null, and the row starts unchanged and unrefused.
    if (!data)
        return;
    const QString source = data->sourcePath();
    m_oldName = plat::PathString::lastPathComponent(source);
    m_path = plat::PathString::deletingLastPathComponent(source);
}

QString MivMultiRenameData::describe(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return QString();
    case Refusal::BadName:
        return QCoreApplication::translate("MivMultiRenameData", "Not a valid name");
    case Refusal::Duplicate:
        return QCoreApplication::translate("MivMultiRenameData", "Another row gets the same name");
    case Refusal::Taken:
        return QCoreApplication::translate("MivMultiRenameData", "Another item holds this name");
    }
    return QString();
}

bool MivMultiRenameData::isAcceptableName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QChar(0) || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
    }
    // A lone surrogate outside the range that stands for a raw byte names
    // no file (a range rule may cut a pair in two).
    return plat::Path::isNameable(name);
}
