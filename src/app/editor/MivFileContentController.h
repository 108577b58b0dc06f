#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;

class QPlainTextEdit;

// The built-in viewer and editor of one text file (a document): the file's
// text in a window of its own, read-only unless editing is allowed, saved in
// place or, where allowed, under another name. Saving replaces the file only
// once the new content is completely written, so a failed save leaves it as
// it was. Text that is not UTF-8 is shown but never saved: writing it back
// as UTF-8 would change bytes the user did not touch.
//
// Open documents belong to the shared list (addDocument); closing a
// document's window takes it off the list and deletes it. GUI thread only.
class MivFileContentController : public QObject
{
    Q_OBJECT

public:
    // Reads the file at the URL; null with the reason in the error when it
    // cannot be read (missing, a folder, not allowed).
    static std::unique_ptr<MivFileContentController> create(const QUrl& url, const QString& type,
                                                            plat::Error* error);
    ~MivFileContentController() override;

    // The shared list of open documents.
    static void addDocument(std::unique_ptr<MivFileContentController> document);
    static QList<MivFileContentController*> documents();
    // Closes every open document's window, unsaved changes dropped (quit, tests).
    static void closeAllDocuments();

    QUrl fileURL() const { return m_url; }
    QString fileType() const { return m_type; }
    QString text() const;

    // Whether the user may change the text; a text that cannot be written
    // back unchanged stays read-only.
    void setViewEditable(bool editable);
    bool viewEditable() const;
    // Whether Save As is offered (local files only: a remote file's copy is
    // saved where it is watched).
    void setSaveAsEnabled(bool enabled);
    bool saveAsEnabled() const { return m_saveAsEnabled; }
    // False when the file's bytes are not UTF-8 text.
    bool textRoundTrips() const { return m_roundTrips; }

    // The document's window, made once; shown by showWindows.
    void makeWindowControllers();
    void showWindows();
    QMainWindow* window() const { return m_window; }
    QPlainTextEdit* textView() const { return m_textView; }
    QAction* saveAction() const { return m_saveAction; }
    QAction* saveAsAction() const { return m_saveAsAction; }

    bool isDocumentEdited() const;
    // Writes the text over the file; false with the reason (nothing changed
    // on disk then).
    bool save(plat::Error* error);
    // Writes the text to the path, which becomes the document's file. Only
    // while Save As is enabled.
    bool saveTo(const QString& path, plat::Error* error);

    // Where Save As asks for the new path (a file dialog by default; tests
    // answer themselves). An empty answer cancels.
    using SavePathChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
    static void setSavePathChooser(SavePathChooser chooser);

Q_SIGNALS:
    // The document was written to its file.
    void saved(const QUrl& url);

private:
    MivFileContentController(const QUrl& url, const QString& type, QString text, bool roundTrips);
    bool writeText(const QString& path, plat::Error* error);
    void saveFromMenu();
    void saveAsFromMenu();
    void updateTitle();
    void applyEditable();

    QUrl m_url;
    QString m_type;
    QString m_initialText;
    bool m_roundTrips = true;
    bool m_editable = false;
    bool m_saveAsEnabled = false;
    QPointer<QMainWindow> m_window;
    QPlainTextEdit* m_textView = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_closeAction = nullptr;
};
