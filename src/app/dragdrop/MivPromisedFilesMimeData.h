#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QList>
#include <QMimeData>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The drag data of a panel's selection that holds items other programs
// cannot read where they are: entries of archives, files on servers. It
// offers a URI list like any drag of files; when a program asks for it (a
// drop), each such item is copied into a temporary folder of its own and the
// list names the copies after the local items' own files, so the program
// gets real local files, never an address it cannot open. The copies are
// made once per drag and go when the program quits.
//
// Inside the program the items travel by the private type: readers here
// take the local part of the list (localUriList) and never make copies.
// GUI thread; the copies are made on a worker while the GUI loop turns.
class MivPromisedFilesMimeData : public QMimeData
{
    Q_OBJECT

public:
    // Makes the local copy of an item in a new temporary folder; its path,
    // empty when it failed. Called on a worker.
    using CopyMaker = std::function<QString(const MivFileDataPtr& item)>;

    explicit MivPromisedFilesMimeData(QList<MivFileDataPtr> promised);
    ~MivPromisedFilesMimeData() override;

    // The data as a promise of files; null for any other data.
    static const MivPromisedFilesMimeData* of(const QMimeData* data);
    // Whether an item is one a drag gives other programs as a copy.
    static bool isPromised(const MivFileDataPtr& item);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    const QList<MivFileDataPtr>& promisedItems() const { return m_promised; }
    // The URI list of the items that are local files, as written; empty
    // when there are none. Reading it makes nothing.
    QByteArray localUriList() const;
    // The copies made so far, in the items' order (failed ones left out).
    QStringList copies() const { return m_copies.value_or(QStringList()); }

    // How copies are made (the default copies through the operations engine
    // into a registered temporary folder); tests count or fail them.
    static void setCopyMaker(CopyMaker maker);

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    // The copies, made on a worker while the GUI loop turns, once per drag.
    QStringList makeCopies() const;

    const QList<MivFileDataPtr> m_promised;
    mutable std::optional<QStringList> m_copies;
    // The making of the copies, shared with the worker that makes them.
    struct Making;
    mutable std::shared_ptr<Making> m_making;
};
