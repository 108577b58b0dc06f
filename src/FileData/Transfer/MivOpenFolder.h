#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A local folder held open by a copy for the files it reads from or writes
// into it one after another: each file is then reached by its single name
// inside the folder instead of by a whole path, one walk of the path per
// folder rather than several per file. The copy context keeps the folder of
// the latest file under each key, so a copy walking a tree holds one
// descriptor per side at a time, and the last one goes with the context
// (or when the copy's back-end releases it).
// A folder renamed while the copy runs is followed, as the local file
// operations follow the folders they opened.
class MivOpenFolder
{
public:
    // Which end of a copy holds the folder: a context may serve both.
    enum class Side { Source, Target };

    // The open folder in which path names a file, taken from the context
    // when it holds that folder for this side, else opened and kept there;
    // *name gets the file's name in it. Null when path is not a name inside
    // a folder or the folder cannot be opened: the caller goes by the whole
    // path then, which tells the reason.
    static std::shared_ptr<MivOpenFolder> forFile(const MivCopyContextPtr& context, Side side, const QString& path,
                                                  QByteArray* name);
    // The context lets go of its folders (the copy has ended): a held
    // folder would keep its volume busy while the context lives on.
    static void release(const MivCopyContextPtr& context);

    ~MivOpenFolder();
    MivOpenFolder(const MivOpenFolder&) = delete;
    MivOpenFolder& operator=(const MivOpenFolder&) = delete;

    // Open while this object lives; only a folder's place, not its entries
    // (O_PATH).
    int fd() const { return m_fd; }
    QString path() const { return m_path; }

private:
    MivOpenFolder(int fd, QString path);

    const int m_fd;
    const QString m_path;
};
