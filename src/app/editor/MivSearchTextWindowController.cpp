/*
 * Builds the find sheet, keeps its fields in the settings and turns an accepted sheet into a
 * prepared finder. processResult starts the first search, and later calls of searchForContent look
 * for the next match with the same text and options. A held text is searched within the call; a
 * paged one is searched on a serial queue, and the answer is posted back to the main thread. There
 * the generation number decides whether the answer still counts. Both ways end in the delegate's
 * searchDidFinish.
 */
#include "app/editor/MivSearchTextWindowController.h"

#include "FileData/MivExec.h"
#include "app/editor/ITextSearchDelegate.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

const QString MivSearchTextWindowController::kTextKey = QStringLiteral("search_text");
const QString MivSearchTextWindowController::kCaseSensitiveKey = QStringLiteral("search_text_casesensitive");
const QString MivSearchTextWindowController::kWholeWordsKey = QStringLiteral("search_text_wholewords");
const QString MivSearchTextWindowController::kBackwardsKey = QStringLiteral("search_text_backwards");
const QString MivSearchTextWindowController::kRegexpKey = QStringLiteral("search_text_regexp");

MivSearchTextWindowController::MivSearchTextWindowController(QObject* parent)
    : MivModalWindowController(parent)
{
}

// Asks a running search to stop without waiting for it: the worker shares ownership of the flag,
// and its answer is dropped because the QPointer it carries is null by then.
MivSearchTextWindowController::~MivSearchTextWindowController()
{
    if (m_searchCancelled)
        m_searchCancelled->store(true);
}

void MivSearchTextWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Find"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("Find:"), window));
    m_textToFind = new QLineEdit(window);
    m_textToFind->setObjectName(QStringLiteral("textToFind"));
    layout->addWidget(m_textToFind);
    // Boxes appear in the order of these calls, since each one is appended to the layout as it is
    // made.
    const auto box = [&](const QString& title, const char* name) {
        auto* button = new QCheckBox(title, window);
        button->setObjectName(QLatin1String(name));
        layout->addWidget(button);
        return button;
    };
    m_caseSensitiveButton = box(tr("Case sensitive"), "caseSensitiveButton");
    m_wholeWordsButton = box(tr("Whole words"), "wholeWordsButton");
    m_regexpButton = box(tr("Regular expression"), "regexpButton");
    m_backwardsButton = box(tr("Search backwards"), "backwardsButton");
    connect(m_regexpButton, &QCheckBox::toggled, this, &MivSearchTextWindowController::regexpAction);
    connect(m_backwardsButton, &QCheckBox::toggled, this, [this](bool on) { setBackward(on); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Find"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &MivSearchTextWindowController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivSearchTextWindowController::cancelAction);
    layout->addWidget(buttons);
}

void MivSearchTextWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    loadState();
    // toggled is emitted only on a change of state, so the whole-words box is set directly here,
    // whatever loadState found.
    regexpAction();
}

void MivSearchTextWindowController::regexpAction()
{
    // Word boundaries go around a literal text only.
    m_wholeWordsButton->setEnabled(!m_regexpButton->isChecked());
}

void MivSearchTextWindowController::loadState()
{
    // A key missing from the settings leaves its control as it was built.
    const std::shared_ptr<MivContext> settings = MivContext::context();
    if (!settings)
        return;
    const QVariantMap store = settings->dict();
    if (const QVariant text = store.value(kTextKey); text.isValid())
        m_textToFind->setText(text.toString());
    const auto box = [&](const QString& key, QCheckBox* button) {
        if (const QVariant state = store.value(key); state.isValid())
            button->setChecked(state.toLongLong() != 0);
    };
    box(kCaseSensitiveKey, m_caseSensitiveButton);
    box(kWholeWordsKey, m_wholeWordsButton);
    box(kRegexpKey, m_regexpButton);
    if (const QVariant backwards = store.value(kBackwardsKey); backwards.isValid())
        setBackward(backwards.toBool());
    // The direction lives in the finder, so the box is set from there; with nothing stored it
    // shows the direction the finder already had.
    m_backwardsButton->setChecked(backward());
    m_textToFind->selectAll();
}

void MivSearchTextWindowController::saveState()
{
    const std::shared_ptr<MivContext> settings = MivContext::context();
    // The boxes are made together with the text field, so testing the field covers them too. It is
    // null until loadWindow has run.
    if (!settings || !m_textToFind)
        return;
    settings->setDictObject(m_textToFind->text(), kTextKey);
    settings->setDictObject(qint64(m_caseSensitiveButton->isChecked() ? 1 : 0), kCaseSensitiveKey);
    settings->setDictObject(qint64(m_wholeWordsButton->isChecked() ? 1 : 0), kWholeWordsKey);
    settings->setDictObject(backward(), kBackwardsKey);
    settings->setDictObject(qint64(m_regexpButton->isChecked() ? 1 : 0), kRegexpKey);
}

void MivSearchTextWindowController::performOnSheetForWindow(QWidget* window) { showModalSheetForWindow(window, {}); }

void MivSearchTextWindowController::processResult(int response)
{
    // Saved before the response is looked at, so a dismissed sheet is remembered as well.
    saveState();
    MIV_LOG_DEBUG(QStringLiteral("Result code: %1").arg(response));
    if (response != kResponseStop)
        return;
    MivTextFinder::Options options;
    options.caseSensitive = m_caseSensitiveButton->isChecked();
    // The box counts while it is disabled too.
    options.wholeWords = m_wholeWordsButton->isChecked();
    options.regexp = m_regexpButton->isChecked();
    // Kept for searchPagedText, whose worker prepares a finder of its own from them.
    m_options = options;
    m_finder.prepare(m_textToFind->text(), options, m_textEncoding);
    searchForContent();
}

void MivSearchTextWindowController::searchForContent()
{
    if (m_finder.textToBeFind().isNull())
        return;
    if (m_pagedText) {
        searchPagedText();
        return;
    }
    m_finder.searchForContent(m_fileContent);
    if (m_delegate)
        m_delegate->searchDidFinish();
}

void MivSearchTextWindowController::searchPagedText()
{
    // As in a held text: after a match, on from its end (back from its
    // start); after none, through the whole text.
    // A request while a search runs starts that search again.
    const MivPagedTextSearch::Match last =
        m_searching ? m_searchLast : std::exchange(m_pagedMatch, MivPagedTextSearch::Match());
    // The exchange above has emptied m_pagedMatch, so a restart during the search needs the
    // starting match from here. It also means that a search without a result leaves no match
    // behind, and the next one takes the whole text.
    m_searchLast = last;
    const bool backwards = m_finder.backward();
    // Nothing lies before the start of the text, so the end is reported at once, with m_pagedMatch
    // already empty.
    if (last.found() && backwards && last.start == MivPagedText::Position()) {
        if (m_delegate)
            m_delegate->searchDidFinish();
        return;
    }
    if (m_searchCancelled)
        m_searchCancelled->store(true);
    // Each search gets its own flag; resetting a shared one would let the cancelled search run on.
    m_searchCancelled = std::make_shared<std::atomic<bool>>(false);
    m_searching = true;
    // One queue serves all controllers, and being serial it starts a new search only after the
    // cancelled one has returned.
    static const auto queue = MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo.viewer-find");
    const quint64 generation = ++m_searchGeneration;
    QPointer<MivSearchTextWindowController> self(this);
    // The worker gets copies and shared pointers, so it reads no member of the controller, which
    // may be destroyed meanwhile; self is looked at on the main thread only.
    queue->async([self, generation, text = m_pagedText, cancelled = m_searchCancelled, last, backwards,
                  find = m_finder.textToBeFind(), options = m_options, encoding = m_textEncoding] {
        MivPagedTextSearch::Match match;
        // The answer comes back whatever happens here.
        try {
            // A search cancelled while it waited in the queue is not started.
            if (!cancelled->load()) {
                MivTextFinder finder;
                finder.prepare(find, options, encoding);
                // Left as it is, this is the start of the text, where a forward search without an
                // earlier match begins.
                MivPagedText::Position from;
                if (last.found())
                    from = backwards ? last.start : last.end;
                else if (backwards)
                    from = MivPagedTextSearch::endOf(*text, *cancelled);
                bool timedOut = false;
                if (finder.expression())
                    match =
                        MivPagedTextSearch::find(*text, *finder.expression(), from, backwards, *cancelled, &timedOut);
                if (timedOut)
                    MIV_LOG_WARN(QStringLiteral("Find in text ran out of time"));
            }
        } catch (...) {
            // The exception stops here so that the post below still runs; otherwise m_searching
            // would stay true.
            MIV_LOG_ERROR(QStringLiteral("Find in text failed"));
            match = MivPagedTextSearch::Match();
        }
        MivExec::runAsyncOnMainThread([self, generation, match] {
            // An outdated answer must not clear m_searching, which now belongs to the newer
            // search.
            if (!self || self->m_searchGeneration != generation)
                return;
            self->m_searching = false;
            // Stored before the delegate is told, because the delegate reads it through
            // pagedMatch().
            self->m_pagedMatch = match;
            if (self->m_delegate)
                self->m_delegate->searchDidFinish();
        });
    });
}
