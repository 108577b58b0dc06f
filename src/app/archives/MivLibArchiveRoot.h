#pragma once

#include "app/archives/MivArchiveTreeRoot.h"
#include "app/archives/MivLibArchiveFormat.h"

#include <atomic>

class MivLibArchiveWriter;

// The root of an archive read through the archive library: the tree-backed
// root over MivLibArchiveReader. Every listing reads the archive afresh and
// closes it, so nothing holds the file open between operations. An archive
// the library refuses lists nothing, and the error (of the archive domain)
// is shown; it never ends the caller.
//
// Writing rewrites the whole archive (MivLibArchiveWriter): the entries of
// one operation go into one writer kept in its copy context, and closing
// the context copies the old entries that were not written new, puts the
// new archive in place and reloads. Outside an operation each change is
// committed at once. Commits of one archive run one at a time, each over
// the archive as the one before left it.
class MivLibArchiveRoot : public MivArchiveTreeRoot
{
public:
    MivLibArchiveRoot(const QString& path, const MivLibArchiveFormat& format, const MivFileDataPtr& local,
                      const MivFileDataPtr& remote, const std::shared_ptr<IMivArchivePasswordDelegate>& delegate);
    // The root of a new archive at path: nothing to read until entries are
    // written.
    MivLibArchiveRoot(const QString& path, const MivLibArchiveFormat& format);

    // The prefix of the format the content is in (a 7z named x.gz has
    // "zip7" keys), else the plug-in's: so the keys of its entries resolve
    // through the plug-in whose format the content is.
    QString prefix() const override;
    // Whether the archive keeps folders: not when it is an ar archive.
    bool holdsFolders() const override;
    // A 7z keeps its index at its end, and ar and ISO 9660 are not
    // compressed: their entries list without being unpacked.
    bool indexesEntries() const override;
    QList<MivArchEntryPtr> resolveEntries(plat::Error* error) override;
    bool doCheckExists(const QString& entryId) override;
    MivFileDataPtr createArchiveData(const MivArchNodePtr& node) override;
    MivArchEntryPtr addOnCreateForRoot(const QString& parentId, const QString& fileName, const MivArchNodePtr& parent,
                                       const QString& linkPath, const MivFileDataPtr& source,
                                       const MivCopyContextPtr& context, plat::Error* error) override;
    plat::Error doRemove(const QString& entryId) override;
    void closeContext(const MivCopyContextPtr& context) override;

    // Whether entries can be added and removed: a format that is written,
    // and content the writer keeps as it is (not a lone compressed file,
    // nor tar in a compression the writer does not write).
    bool modifiableArchive() const;
    bool writable() const override;
    bool deletable() const override;
    bool makeFileAllowed() const override;
    bool makeFolderAllowed() const override;
    bool copyAllowed() const override;

    // The operation's writer (made on first use), or one of the caller's
    // own without a context; null with the error when none can be made.
    std::shared_ptr<MivLibArchiveWriter> writerForContext(const MivCopyContextPtr& context, plat::Error* error);
    // Copies the old entries not written new into the writer, puts the
    // archive in place and reloads.
    bool commitWriter(const std::shared_ptr<MivLibArchiveWriter>& writer, plat::Error* error);
    // Rewrites the archive without the entry and everything below it.
    plat::Error removeEntries(const QString& entryId);

    // The local archive file read.
    QString archivePath() const { return m_path; }
    const MivLibArchiveFormat& format() const { return m_format; }

private:
    plat::Error readOnlyError() const;
    QString writerKey() const;
    // Reads what the content is, by its first header.
    void detectContent() const;
    // The format a rewrite keeps the archive in (MivLibArchiveFormat
    // numbers); kUnknown when it is not rewritten. Read on first use.
    int rewriteFormat() const;

    const QString m_path;
    const MivLibArchiveFormat m_format;
    const bool m_newArchive = false;
    // What the archive's content is, by its first header, as of the last
    // listing (MivLibArchiveFormat numbers): its format, and the format a
    // rewrite keeps it in. A rewrite never changes the format: a 7z named
    // x.gz is written as 7z.
    static constexpr int kNotRead = -1;
    mutable std::atomic<int> m_contentFormat{kNotRead};
    mutable std::atomic<int> m_rewriteFormat{kNotRead};
};
