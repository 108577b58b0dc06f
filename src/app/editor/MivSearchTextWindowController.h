#pragma once

#include "app/dialogs/MivModalWindowController.h"
#include "app/editor/MivPagedTextSearch.h"
#include "app/editor/MivTextFinder.h"
#include "platform/TextEncoding.h"

#include <QString>

#include <atomic>
#include <memory>

class ITextSearchDelegate;
class QCheckBox;
class QLineEdit;

// The viewer's find sheet: asks for a text and the options, and finds the
// first match, then each next one on request, forwards or backwards through
// the text the document hands it. It only computes ranges; the document
// selects them or says that nothing was found. The text and the options are
// remembered in the settings ("search_text", "search_text_casesensitive",
// "search_text_wholewords", "search_text_backwards", "search_text_regexp")
// whichever way the sheet ends, and shown again when a sheet opens. GUI
// thread.
class MivSearchTextWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    static const QString kTextKey;
    static const QString kCaseSensitiveKey;
    static const QString kWholeWordsKey;
    static const QString kBackwardsKey;
    static const QString kRegexpKey;

    explicit MivSearchTextWindowController(QObject* parent = nullptr);
    ~MivSearchTextWindowController() override;

    // Shows the sheet on the window and returns at once.
    void performOnSheetForWindow(QWidget* window);

    void setDelegate(ITextSearchDelegate* delegate) { m_delegate = delegate; }
    void setFileContent(const QString& text) { m_fileContent = text; }
    QString fileContent() const { return m_fileContent; }
    void setTextEncoding(quint64 encoding) { m_textEncoding = encoding; }
    quint64 textEncoding() const { return m_textEncoding; }
    bool backward() const { return m_finder.backward(); }
    void setBackward(bool backwards) { m_finder.setBackward(backwards); }
    // Null until a sheet was accepted.
    QString textToBeFind() const { return m_finder.textToBeFind(); }
    MivTextFinder::Range range() const { return m_finder.range(); }

    // The next match from the last; tells the delegate. Nothing before a
    // sheet was accepted.
    void searchForContent();

    // A text too large to hold is searched where it lies, on a worker; the
    // delegate is told on the GUI thread when the search ends, and reads
    // pagedMatch() instead of range(). A newer request or the sheet's end
    // cancels a search still running.
    void setPagedText(std::shared_ptr<MivPagedText> text) { m_pagedText = std::move(text); }
    MivPagedTextSearch::Match pagedMatch() const { return m_pagedMatch; }
    bool isSearching() const { return m_searching; }

    QLineEdit* textToFind() const { return m_textToFind; }
    QCheckBox* caseSensitiveButton() const { return m_caseSensitiveButton; }
    QCheckBox* wholeWordsButton() const { return m_wholeWordsButton; }
    QCheckBox* regexpButton() const { return m_regexpButton; }
    QCheckBox* backwardsButton() const { return m_backwardsButton; }

    void loadState();
    void saveState();
    void processResult(int response) override;

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;

private:
    void regexpAction();
    void searchPagedText();

    ITextSearchDelegate* m_delegate = nullptr;
    QString m_fileContent;
    quint64 m_textEncoding = plat::TextEncoding::kISOLatin1;
    MivTextFinder m_finder;
    MivTextFinder::Options m_options;
    std::shared_ptr<MivPagedText> m_pagedText;
    MivPagedTextSearch::Match m_pagedMatch;
    // Where the running search started from.
    MivPagedTextSearch::Match m_searchLast;
    std::shared_ptr<std::atomic<bool>> m_searchCancelled;
    quint64 m_searchGeneration = 0;
    bool m_searching = false;
    QLineEdit* m_textToFind = nullptr;
    QCheckBox* m_caseSensitiveButton = nullptr;
    QCheckBox* m_wholeWordsButton = nullptr;
    QCheckBox* m_regexpButton = nullptr;
    QCheckBox* m_backwardsButton = nullptr;
};
