#pragma once

#include "FileData/MivFileDataHelpers.h"
#include "app/settings/MivContext.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace mivtest {

// Every settings test starts without a shared context and leaves none
// registered with the file layer.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { MivContext::resetForTesting(); }
    void TearDown() override
    {
        MivContext::resetForTesting();
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    }
};

// A settings file's bytes, or "<missing>" where there is none to read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes a settings file, making its folder first.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

} // namespace mivtest
