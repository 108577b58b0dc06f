#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/ArchivedObject.h"

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// One saved favourite of a side: the folder's URL (without password), the
// menu title, the saved location of a remote folder and the path key.
class MivFavsEntryData
{
public:
    static constexpr const char* kClassName = "MivFavsEntryData";

    // The favourite of a folder: its path key, file URL and display name; a
    // folder on a remote file system also keeps its saved location, from
    // which the side reconnects, and its URL loses the password.
    static MivFavsEntryData initWithData(const MivFileDataPtr& item);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url) { m_url = url; }
    QString label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    QVariantMap fileContext() const { return m_fileContext; }
    void setFileContext(const QVariantMap& context) { m_fileContext = context; }
    QString pathKey() const { return m_pathKey; }
    void setPathKey(const QString& key) { m_pathKey = key; }

    // Same favourite: by the context's "path" when this one has a context
    // and no URL, else by URL.
    bool operator==(const MivFavsEntryData& other) const;
    // The text that stands for the favourite: the path key, else the URL
    // (or the saved location's path) of a remote one, else the URL's path.
    QString pathView() const;

    plat::ArchivedObject encodeWithCoder() const;
    static std::optional<MivFavsEntryData> initWithCoder(const plat::ArchivedObject& object);

private:
    QUrl m_url;
    QString m_label;
    QVariantMap m_fileContext;
    QString m_pathKey;
};

// Agrees with operator==: by URL, else by the saved location's path.
size_t qHash(const MivFavsEntryData& entry, size_t seed = 0);

Q_DECLARE_METATYPE(MivFavsEntryData)
