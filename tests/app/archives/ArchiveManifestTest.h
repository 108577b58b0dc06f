#pragma once

#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "support/ListedChild.h"
#include "support/archives/ManifestArchivePlugin.h"
#include "support/archives/ManifestArchiveRoot.h"
#include "support/archives/ManifestFile.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace archivetest {

using Line = mivtest::ManifestFile::Line;

// Real manifest archives in a temporary folder, with the manifest format
// in the settings' plug-in list.
class ManifestTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivFileDataManager::registerHooks();
        mivtest::ManifestArchivePlugin::registerWithSettings();
    }
    void TearDown() override
    {
        mivtest::ManifestArchivePlugin::restore();
        LocalFolderTest::TearDown();
    }

    static Line file(const QString& name, qint64 size = 0) { return Line{name, 0100644, size, QString()}; }
    static Line folder(const QString& name) { return Line{name, 040755, 0, QString()}; }
    static Line symlink(const QString& name, const QString& target) { return Line{name, 0120777, 0, target}; }

    // A manifest archive at the relative path.
    QString archive(const QString& relative, const QList<Line>& lines)
    {
        const QString at = path(relative);
        EXPECT_TRUE(mivtest::ManifestFile::write(at, lines, nullptr));
        return at;
    }

    std::shared_ptr<MivArchiveTreeRoot> open(const QString& archivePath)
    {
        auto root = std::dynamic_pointer_cast<MivArchiveTreeRoot>(m_plugin.goInside(item(archivePath)));
        EXPECT_NE(root, nullptr) << archivePath.toStdString();
        return root;
    }

    // The names listed in the folder, sorted; "/" after folders.
    static QStringList names(const MivFileDataPtr& folder, bool hidden = true)
    {
        QStringList result;
        for (const MivFileDataPtr& child : folder->listElements(hidden, nullptr, nullptr))
            result.append(child->name() + (child->folder() ? QStringLiteral("/") : QString()));
        std::sort(result.begin(), result.end());
        return result;
    }
    static MivFileDataPtr child(const MivFileDataPtr& folder, const QString& name)
    {
        return mivtest::listedChild(folder, name);
    }

    mivtest::ManifestArchivePlugin m_plugin;
};

} // namespace archivetest
