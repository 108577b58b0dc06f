#pragma once

#include "platform/Error.h"
#include "platform/SortCriterion.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

// The options of one listing call, from the asker (the panel's loader, the
// listing conveniences of the items) to the back-end that lists a folder.
class MivListFilesParams
{
public:
    MivListFilesParams(const std::optional<plat::SortCriterion>& sort, bool hidden);

    bool hidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    bool includeFiles() const { return _includeFiles; }
    void setIncludeFiles(bool includeFiles) { _includeFiles = includeFiles; }
    bool onlyURLs() const { return _onlyURLs; }
    void setOnlyURLs(bool onlyURLs) { _onlyURLs = onlyURLs; }
    bool flat() const { return _flat; }
    void setFlat(bool flat) { _flat = flat; }

    // The one answer a back-end gives through the parameters (they reach it
    // as const): true when it produced the flat listing itself. It is written
    // during the listing call and read by the asker after the call returns.
    bool flatResolvingSupported() const { return _flatResolvingSupported; }
    void setFlatResolvingSupported(bool supported) const { _flatResolvingSupported = supported; }

    // The folders a flat listing could not read and left out, each as the
    // error that named it (its path under kFilePathErrorKey); the other
    // files are listed. Written by the listing call, read after it returns.
    const QList<plat::Error>& unreadFolders() const { return _unreadFolders; }
    void addUnreadFolder(const plat::Error& error) const { _unreadFolders.append(error); }

    const std::optional<plat::SortCriterion>& sort() const { return _sort; }
    void setSort(const std::optional<plat::SortCriterion>& sort) { _sort = sort; }

    // The asking panel, not owned; null once the panel is gone.
    QObject* panel() const { return _panel.data(); }
    void setPanel(QObject* panel) { _panel = panel; }

private:
    bool _hidden;
    bool _includeFiles = true;
    bool _onlyURLs = false;
    bool _flat = false;
    mutable bool _flatResolvingSupported = false;
    mutable QList<plat::Error> _unreadFolders;
    std::optional<plat::SortCriterion> _sort;
    QPointer<QObject> _panel;
};
