#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QComboBox>
#include <QStringList>

#include <memory>

class QStringListModel;

namespace plat {
class SerialQueue;
}

// The path editor: an editable combo box whose list offers the child folders
// of its folder (local folders only), narrowed to those whose path begins
// with the typed text, letter case and diacritics ignored. Typing across a
// "/" re-roots it at the typed folder when that exists. Folders are read on
// a serial worker queue; the list changes on the GUI thread, and an answer
// overtaken by later typing is dropped.
class MivEditPathCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit MivEditPathCombo(QWidget* parent = nullptr);
    ~MivEditPathCombo() override;

    // Only another folder than the current one changes anything: the list
    // empties, the text becomes the folder's path with a trailing "/", and
    // its child folders are read. Null empties the text.
    void setContext(const MivFileDataPtr& item);
    MivFileDataPtr context() const { return m_context; }
    QString currentPath() const { return m_currentPath; }
    void setShowHidden(bool showHidden) { m_showHidden = showHidden; }
    bool showHidden() const { return m_showHidden; }
    bool poppedUp() const { return m_poppedUp; }
    void setPoppedUp(bool poppedUp) { m_poppedUp = poppedUp; }

    // The typed text: within one folder level it narrows the list; across a
    // "/" it re-roots the editor at the folder the text names, if any.
    void filterValues(const QString& text);
    // The child folders' paths the list offers now.
    QStringList offeredPaths() const;
    QStringList childPaths() const { return m_children; }
    // true when a read is still on its way.
    bool isReading() const { return m_reading > 0; }

    // Case- and diacritic-insensitive prefix test.
    static bool beginsWithFolded(const QString& text, const QString& prefix);
    // What the longer of text and folder path has beyond the shorter one
    // (the text wins a tie); the whole longer one, marked, when the shorter
    // is no prefix of it.
    static QString remainder(const QString& text, const QString& currentPath);

    void showPopup() override;
    void hidePopup() override;

Q_SIGNALS:
    // A read has been applied (or dropped), tests wait for it.
    void listingApplied();
    // Return in the editor, with the typed text.
    void openRequested(const QString& text);
    // Escape in the editor.
    void editCancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyFilter();
    void readChildren(const MivFileDataPtr& item, const QString& retype);
    void applyChildren(const MivFileDataPtr& item, const QStringList& children, quint64 generation,
                       const QString& retype);

    MivFileDataPtr m_context;
    QString m_currentPath;
    QStringList m_children;
    QString m_filter;
    bool m_showHidden = false;
    bool m_poppedUp = false;
    int m_reading = 0;
    quint64 m_generation = 0;
    QStringListModel* m_model = nullptr;
    std::shared_ptr<plat::SerialQueue> m_queue;
    // Lets queued reads find out that the editor is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
