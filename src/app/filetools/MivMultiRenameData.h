#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QString>

// One row of the multi-rename dialog: an item, the name it had when the row
// was made and the name the patterns give it. A plain value; the GUI thread
// owns the rows, and a run works on copies of them.
class MivMultiRenameData
{
public:
    // Why a row is left out of a run although its name would change.
    enum class Refusal {
        None,
        // No new name (the expression failed) or one no folder can hold:
        // empty, ".", "..", a "/", NUL, CR or LF, or characters that stand
        // for no bytes.
        BadName,
        // Another row of the same folder gets the same name.
        Duplicate,
        // Another entry of the folder holds the name (and is not renamed
        // away before this row's turn).
        Taken,
    };

    MivMultiRenameData() = default;
    explicit MivMultiRenameData(const MivFileDataPtr& data);

    const MivFileDataPtr& data() const { return m_data; }
    // The last component of the item's path when the row was made.
    const QString& oldName() const { return m_oldName; }
    // The folder: the item's path without its last component.
    const QString& path() const { return m_path; }

    // Null when the patterns gave no name.
    const QString& nameNew() const { return m_nameNew; }
    void setNameNew(const QString& name) { m_nameNew = name; }
    bool changed() const { return m_changed; }
    void setChanged(bool changed) { m_changed = changed; }
    Refusal refusal() const { return m_refusal; }
    void setRefusal(Refusal refusal) { m_refusal = refusal; }
    // Changed and not refused: the run renames it.
    bool willRename() const { return m_changed && m_refusal == Refusal::None; }

    // The reason for a refusal, as the preview tells it; empty for none.
    static QString describe(Refusal refusal);
    // Whether a folder may hold an entry of this name at all.
    static bool isAcceptableName(const QString& name);

private:
    MivFileDataPtr m_data;
    QString m_oldName;
    QString m_path;
    QString m_nameNew;
    bool m_changed = false;
    Refusal m_refusal = Refusal::None;
};
