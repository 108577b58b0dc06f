#pragma once

#include "app/editor/IMivEncodingSelectionDelegate.h"
#include "app/editor/ITextSearchDelegate.h"
#include "app/editor/MivFileContentWindow.h"
#include "app/editor/MivLineEnds.h"
#include "app/editor/MivPagedText.h"
#include "app/editor/MivSearchTextWindowController.h"
#include "app/editor/MivSyntaxDocument.h"
#include "app/editor/MivTextView.h"
#include "platform/Error.h"
#include "platform/NotificationToken.h"

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextOption>
#include <QUrl>

#include <functional>
#include <optional>

#include <ctime>
#include <memory>
#include <sys/types.h>

struct stat;

class MarkerLineNumberView;
class MivEncodingComboCell;
class MivEncodingWindowController;
class MivPagedTextView;
class QAction;

namespace plat {
struct Notification;
}

// The built-in viewer and editor of one text file (a document): the file's
// text in a window of its own, read-only unless editing is allowed, saved in
// place or, where allowed, under another name. Saving replaces the file only
// once the new content is completely written, so a failed save leaves it as
// it was.
//
// The file's encoding comes from its encoding attribute, else from the
// detection chain; bytes that no encoding reads open as ISO Latin 1, which
// keeps every byte. Text is saved in the document's encoding, and the
// attribute records it. A text whose decoding would not give back the same
// bytes stays read-only until the user picks an encoding.
//
// The text is coloured by the syntax definition of the file's suffix.
//
// Open documents belong to the shared MivDocumentController; closing a
// document's window takes it off the list and deletes it. GUI thread only.
class MivFileContentController : public MivSyntaxDocument,
                                 public IMivEncodingSelectionDelegate,
                                 public ITextSearchDelegate
{
    Q_OBJECT

public:
    // What the document is opened for: a file opened for viewing that is
    // larger than pagedViewBytes() is shown where it lies, read on demand
    // (see MivPagedText), read-only and never loaded whole.
    enum class Purpose { Editing, Viewing };

    // Reads the file at the URL; null with the reason in the error when it
    // cannot be read (missing, a folder, not allowed).
    static std::unique_ptr<MivFileContentController> create(const QUrl& url, const QString& type, plat::Error* error,
                                                            Purpose purpose = Purpose::Editing);

    // Files opened for viewing above this size are read on demand.
    static constexpr qint64 kPagedViewBytesDefault = 16 * 1024 * 1024;
    static qint64 pagedViewBytes();
    // Tests and benchmarks set the size and the pages of such a text.
    static void setPagedViewBytes(qint64 bytes);
    static void setPagedTextOptions(const MivPagedText::Options& options);
    // Editing loads a file whole: above this size, the Editor pane's
    // largeFileEditSize in MiB (kPagedViewBytesDefault unless the user set
    // another), the user is asked first.
    static qint64 largeFileEditBytes();
    // The sizes the pane offers, in MiB.
    static constexpr qint64 kLargeFileEditSizeDefault = kPagedViewBytesDefault / (1024 * 1024);
    static constexpr qint64 kLargeFileEditSizeMost = 1024 * 1024;
    // Tests set the size in bytes; a negative one reads the setting again.
    static void setLargeFileEditBytes(qint64 bytes);
    // Whether the file at the path is to be loaded whole for editing: yes
    // at once when it is no larger than largeFileEditBytes() (or cannot be
    // looked at: reading it then says why), else as the user answers a
    // question that gives its size: load it, or Cancel (also Escape).
    // GUI thread.
    static bool confirmLoadingForEditing(const QString& path);
    // Whether the document shows its file read on demand.
    bool isPaged() const { return m_paged != nullptr; }
    const std::shared_ptr<MivPagedText>& pagedText() const { return m_paged; }
    MivPagedTextView* pagedView() const { return m_pagedView; }
    ~MivFileContentController() override;

    // The bytes of a regular file (a named pipe or a device is refused, and
    // so is a file too large to hold); false with the reason.
    static bool readFileData(const QString& path, QByteArray* bytes, plat::Error* error);
    // The error code of a file refused for its size.
    static constexpr qint64 kTooLargeError = -49;
    // The largest file the viewer takes now: what its view can number and
    // what the machine's free memory holds with the text decoded twice.
    static qint64 viewableSizeLimit();

    // A longer line is shown in pieces of kViewLinePiece characters: the
    // view lays out and draws each of its lines whole, and a giant line
    // would hold the GUI thread for seconds at every change and paint. The
    // pieces' breaks are not written, and such a text is read-only.
    static constexpr qsizetype kLongestViewLine = 64 * 1024;
    static constexpr qsizetype kViewLinePiece = 1024;

    // While a large file is read and decoded on a worker and put into the
    // view a slice per turn: the text is read-only and cannot be saved.
    bool isLoading() const;
    // The number of turns the last large text took to go into the view.
    int filledSlices() const { return m_filledSlices; }

    // Reads the file again and decodes it (a revert keeps an encoding the
    // user chose when the file has no encoding attribute); false with the
    // reason when it cannot be opened, the document unchanged. A large file
    // is read as on opening: loading until its text is complete; should the
    // read fail then, the error is shown and the text stays as it was.
    bool readFromURL(plat::Error* error);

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
    // False when the text would not be written back as the bytes read.
    bool textRoundTrips() const { return m_roundTrips; }
    // Whether a line of the text is shown in pieces.
    bool hasLongLines() const { return m_lineEnds.hasSoftBreaks(); }

    // --- Encodings (MivFileContentController_Encoding.cpp) ---

    // The document's encoding; kUndeterminedEncoding when none is set.
    static constexpr quint64 kUndeterminedEncoding = 0xFFFFFFFFu;
    quint64 textEncoding() const { return m_textEncoding; }
    // The encoding of the last read or save.
    quint64 savedEncoding() const { return m_savedEncoding; }
    // The encoding bytes are read and written in: textEncoding, or the
    // settings' encoding for files whose encoding cannot be guessed.
    quint64 stringEncoding() const;
    // The bytes as last read or saved, or as last re-encoded by
    // updateEncoding.
    QByteArray data() const { return m_data; }
    // Determines the encoding of the data (attribute, else detection; kept
    // on a revert when the user had chosen one), decodes it and hands the
    // text to the view, or keeps it until the window is made.
    void dataSourceRead();
    // Changes to the encoding, asking first (a Yes/No alert, a sheet on the
    // window) when the text cannot be converted without loss.
    void setTextEncoding(quint64 encoding);
    // The alert's answer: 1000 or 1 changes to the encoding.
    void encAlertDidEnd(int returnCode, quint64 encoding);
    // Re-encodes the text in the present encoding and reads those bytes
    // with the new one; the view keeps its text when they give none.
    void updateEncoding(quint64 encoding);
    // The pop-up's action.
    void encodingSelected();
    // Puts the text into the view (when given) and rebuilds the pop-up.
    void setContentOfString(const QString* text);
    // The text in the document's encoding, lossy conversion allowed; null
    // with the error for an encoding that is not converted here.
    QByteArray dataOfType(plat::Error* error = nullptr) const;
    // The file's line ends as read (or as last saved).
    const MivLineEnds& lineEnds() const { return m_lineEnds; }
    // "Other ..." of this document's pop-up: the chooser as a sheet.
    void showEncodingSelectionPanel(const plat::Notification& notification);
    void didEncodingSelected(const QVariantMap& selected, QObject* sender) override;
    // Suppresses the lossy-conversion question while set.
    void setRevert(bool revert) { m_revert = revert; }
    MivEncodingComboCell* encodingsPopup() const { return m_encodingsPopup; }
    MivEncodingWindowController* encodingChooser() const { return m_encodingChooser; }

    // --- Line numbers (MivFileContentController_LineNumbers.cpp) ---

    // Makes the ruler and installs it, shown as the settings say. The
    // window does it on the turn after it was made.
    void initLineNumbering();
    // Shows or hides the line numbers and keeps the choice for the next
    // window (the settings' lineNoView).
    void doShowHideLineNo(bool show);
    MarkerLineNumberView* lineNumberView() const { return m_lineNumberView; }
    QAction* lineNumbersAction() const { return m_lineNumbersAction; }

    // Wraps lines at the view's width or not, and keeps the choice for the
    // next window (the settings' textWrap).
    void doWrapText(bool wrap);
    // Applies the wrap control's state to the view and redraws the ruler.
    void refreshWrap();
    QAction* wrapAction() const { return m_wrapAction; }

    // --- Rich and plain text (MivFileContentController_RichText.cpp) ---

    // The preferences that set the tab stops: a plain text's tab interval
    // in spaces, and the unit of a rich text's stops ("Centimeters", else
    // half inches).
    static constexpr const char* kTabWidthDefault = "TabWidth";
    static constexpr const char* kMeasurementUnitsDefault = "AppleMeasurementUnits";
    // Posted when the tab width changed: open plain texts take it at once.
    static constexpr const char* kTabWidthChangedNotification = "MivTabWidthChangedNotification";
    // Larger tab widths are taken as this many spaces: the layout measures
    // in 26.6 fixed point, which a tab of a million spaces would overflow.
    static constexpr qint64 kMaxTabWidth = 256;
    // The user default TabWidth as a count of spaces; 0 (the toolkit's
    // interval) when unset or not a positive number.
    static qint64 tabWidthDefault();
    // Stores the tab width and tells the open documents.
    static void setTabWidthDefault(qint64 spaces);
    // The font and tab stops a text starts from in one mode.
    struct TextAttributes
    {
        QFont font;
        // Stops in the view's pixels; a plain text has none.
        QList<QTextOption::Tab> tabStops;
        // The distance between tabs past the stops; 0 leaves the view's own.
        qreal tabInterval = 0;
    };
    // Switches the view between rich text (fonts, colours and images kept
    // from what comes in, the ruler shown) and plain text (images taken
    // out first, where the view lets its text change); the mode's default
    // attributes then go over the whole text and the text typed next.
    void setRichText(bool rich);
    // Takes the images out of the text; a read-only view keeps them.
    void removeAttachments();
    // Rich: the standard font, stops every half inch or centimetre. Plain:
    // the editor's font, tabs every TabWidth spaces.
    TextAttributes defaultTextAttributes(bool rich) const;

    // --- Find (MivFileContentController_Find.cpp) ---

    // Opens a new find sheet on the window with the text as it is now.
    void doSearch();
    // The next match of the last accepted sheet (the sheet when there was
    // none; nothing after a cancelled one).
    void doSearchNext();
    // Selects what the sheet found, or says that nothing was found.
    void searchDidFinish() override;
    // Selects the range and scrolls it into view; a range past the text's
    // end is left alone.
    void selectRange(qsizetype location, qsizetype length);
    MivSearchTextWindowController* findController() const { return m_findController; }
    QAction* findAction() const { return m_findAction; }
    QAction* findNextAction() const { return m_findNextAction; }

    // The document's window, made once; shown by showWindows.
    void makeWindowControllers();
    void showWindows();
    MivFileContentWindow* window() const { return m_window; }
    // The line and column fields follow the start of the selection.
    void selectionChanged() override;
    MivTextView* textView() const { return m_textView; }
    QAction* saveAction() const { return m_saveAction; }
    QAction* saveAsAction() const { return m_saveAsAction; }

    bool isDocumentEdited() const;
    // The error code of a save refused because the file changed on disk
    // since it was read (or last saved).
    static constexpr qint64 kChangedOnDiskError = -48;
    // The error code of a save refused because the document's encoding
    // cannot hold every character of the text.
    static constexpr qint64 kLossyEncodingError = -50;
    enum class SaveCheck {
        UnchangedOnDisk, // refuse when another program changed the file meanwhile
        None,            // the user chose to replace it anyway
    };
    // Writes the text over the file (a link's target), keeping its mode,
    // owner and attributes; false with the reason (nothing changed on disk
    // then). Pipes and devices are refused, and so is a text that the
    // encoding cannot hold whole (kLossyEncodingError): nothing is ever
    // written with characters replaced.
    bool save(plat::Error* error, SaveCheck check = SaveCheck::UnchangedOnDisk);
    // Writes the text to the path, which becomes the document's file. Only
    // while Save As is enabled.
    bool saveTo(const QString& path, plat::Error* error);
    // Save as the user asks for it: a file another program changed is
    // replaced only when the user says so; a text the encoding cannot hold
    // is saved in UTF-8, or in an encoding the user picks in the chooser
    // (the save goes on once it is picked), or not at all, as the user
    // answers. Other errors are shown. True once the text is written.
    bool saveAsking();
    // Reads the file again, dropping the changes, once the user agreed.
    void revertToSaved();
    QAction* revertAction() const { return m_revertAction; }

    // Where Save As asks for the new path (a file dialog by default; tests
    // answer themselves). An empty answer cancels.
    using SavePathChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
    static void setSavePathChooser(SavePathChooser chooser);

    // The file's state when it was read or last saved.
    struct FileStamp
    {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        time_t seconds = 0;
        long nanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };

Q_SIGNALS:
    // The document was written to its file.
    void saved(const QUrl& url);
    // The document's window is gone, or the file could not be read after
    // all: the document has ended.
    void windowClosed();
    // A large file's text is complete in the view.
    void textLoaded();

private:
    // What a file's bytes decode to.
    struct Decoded
    {
        QString text;
        MivLineEnds lineEnds;
        quint64 textEncoding = kUndeterminedEncoding;
        quint64 savedEncoding = kUndeterminedEncoding;
        bool roundTrips = true;
    };
    // A large text on its way into the view.
    struct Fill
    {
        QString text;
        qsizetype done = 0;
        int slices = 0;
        bool edited = false;
    };

    MivFileContentController(const QUrl& url, const QString& type);
    // --- Reading (MivFileContentController_Loading.cpp) ---
    static FileStamp stampOf(const struct stat& info);
    static plat::Error tooLargeError(const QString& path, qint64 size, qint64 limit);
    static plat::Error readError(const QString& path, qint64 size, int err);
    // Opens a regular file no larger than the limit; -1 with the reason.
    static int openForReading(const QString& path, struct stat* info, plat::Error* error);
    // The whole file and its stamp, from one descriptor.
    static bool readWholeFile(const QString& path, QByteArray* bytes, FileStamp* stamp, plat::Error* error);
    // Decodes the bytes: the attribute's encoding, else the current one
    // (a user's choice), else the detected one. Any thread.
    static Decoded decode(const QByteArray& data, quint64 attribute, quint64 current, quint64 cannotGuess);
    // Reads a small file at once; a large one on a worker. False with the
    // reason when the file cannot be opened.
    bool startReading(plat::Error* error);
    // Opens a large file for viewing on demand in its encoding (attribute,
    // else the chosen one, else detected from its first bytes).
    bool startPaged(const QString& path, plat::Error* error);
    // Reads the file on demand in another encoding; the view keeps its place.
    void setPagedEncoding(quint64 encoding);
    // Puts the paged view where the text view was (which stays, hidden).
    void makePagedView(MivFileContentWindow* window);
    void finishReading(QByteArray data, Decoded decoded, FileStamp stamp);
    // The first lines, shown while the whole file is read and decoded.
    void showPreview(const QString& preview);
    void failReading(const plat::Error& error);
    void applyDecoded(Decoded decoded);
    // Puts the text into the view, in slices when it is large.
    void fillView(const QString& text);
    void fillSlice();

    // The pop-up in the window's toolbar (MivFileContentController_Encoding.cpp).
    void makeEncodingsPopup();
    // The View menu's line-number switch (MivFileContentController_LineNumbers.cpp).
    void makeLineNumbersAction(QMainWindow* window);
    // The Find menu (MivFileContentController_Find.cpp).
    void makeFindActions(QMainWindow* window);
    bool writeText(const QString& path, SaveCheck check, plat::Error* error);
    // One save, to the document's file (an empty path) or to another; the
    // questions of saveAsking on the way.
    bool saveAskingTo(const QString& path);
    // The question of a text the encoding cannot hold: kSaveInUTF8,
    // kChooseEncoding or kCancelSave.
    enum { kSaveInUTF8, kChooseEncoding, kCancelSave };
    int askAboutLossySave();
    // The name an encoding shows under in the pop-ups.
    static QString encodingDisplayName(quint64 encoding);
    // The text is written in the encoding from now on, unchanged (not
    // re-read as bytes, as a choice in the pop-up is).
    void adoptEncodingForSaving(quint64 encoding);
    // The chooser's answer for a save waiting for an encoding.
    void saveInChosenEncoding(quint64 encoding);
    void updateRevertAction();
    // The text, its line ends put back, in the document's encoding.
    QByteArray encodedText(const QString& text, plat::Error* error) const;
    void saveFromMenu();
    void saveAsFromMenu();
    void updateTitle();
    // Symbol images on the toolbar's controls.
    void setToolbarImages();
    void applyEditable();
    // The attributes as the view's own; with the whole text, also over
    // every character of it and the text typed next.
    void applyTextAttributes(const TextAttributes& attributes, bool wholeText);
    // A plain text's tabs from the tab width as it is now.
    void applyTabWidth();

    QUrl m_url;
    QString m_type;
    Purpose m_purpose = Purpose::Editing;
    std::shared_ptr<MivPagedText> m_paged;
    MivPagedTextView* m_pagedView = nullptr;
    // The text read before the window existed; handed to the view once.
    QString m_initialText;
    QByteArray m_data;
    // Whether m_data is what the file held when it was last read or saved
    // (not bytes re-encoded for a change of encoding).
    bool m_dataIsFile = false;
    // Whether the view holds what m_data decodes to: no character changed
    // since the text was put in or saved.
    bool m_textIsData = false;
    MivLineEnds m_lineEnds;
    FileStamp m_readStamp;
    quint64 m_textEncoding = kUndeterminedEncoding;
    quint64 m_savedEncoding = kUndeterminedEncoding;
    bool m_revert = false;
    bool m_reading = false;
    // A read has given the document its text: a later one that fails
    // leaves that text.
    bool m_hasRead = false;
    quint64 m_readGeneration = 0;
    std::unique_ptr<Fill> m_fill;
    QString m_preview;
    int m_filledSlices = 0;
    bool m_roundTrips = true;
    bool m_editable = false;
    bool m_saveAsEnabled = false;
    QPointer<MivFileContentWindow> m_window;
    MivTextView* m_textView = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_closeAction = nullptr;
    QAction* m_revertAction = nullptr;
    // A save waits for the chooser: to this path (empty: the document's file).
    std::optional<QString> m_saveAwaitingEncoding;
    MivEncodingComboCell* m_encodingsPopup = nullptr;
    MarkerLineNumberView* m_lineNumberView = nullptr;
    QAction* m_lineNumbersAction = nullptr;
    QAction* m_wrapAction = nullptr;
    MivEncodingWindowController* m_encodingChooser = nullptr;
    QPointer<MivSearchTextWindowController> m_findController;
    QAction* m_findAction = nullptr;
    QAction* m_findNextAction = nullptr;
    plat::NotificationToken m_encodingPanelObserver;
    plat::NotificationToken m_tabWidthObserver;
};
