#include "ViewCommands.h"

#include "mivo-fsop/ToolOutput.h"

#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/MivLineEnds.h"
#include "app/editor/MivPagedText.h"
#include "mivo-fsop/ToolArguments.h"
#include "platform/Error.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/TextEncoding.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

int usage()
{
    std::fputs("usage: mivo-probe view FILE [--edit] [--append TEXT] [--save] [--png OUT]\n", stderr);
    return 2;
}

// A file viewed on demand is not held, so no line ends were recorded as it
// was read: they are read here from the bytes between its rows, each end
// set apart so a CR and the LF of the next end stay two, and summed up as
// a held text's are.
QString pagedLineEnds(const MivPagedText& text, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    QString ends;
    constexpr qint64 kBatch = 4096;
    for (qint64 first = 0; first < text.rowCount(); first += kBatch) {
        for (const MivPagedText::Row& row : text.rows(first, kBatch)) {
            if (!row.endsLine || row.next <= row.end)
                continue;
            if (!file.seek(row.end))
                return QStringLiteral("unreadable");
            ends += QLatin1Char('x');
            ends += plat::TextEncoding::decodeLossy(file.read(row.next - row.end), text.encoding());
        }
    }
    QString normalized;
    return MivLineEnds::read(ends, &normalized).summary();
}

} // namespace

int viewCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "view") != 0)
        return -1;
    if (argc < 3)
        return usage();
    bool edit = false;
    bool save = false;
    QString append;
    QString png;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--edit") == 0)
            edit = true;
        else if (std::strcmp(argv[i], "--save") == 0)
            save = true;
        else if (std::strcmp(argv[i], "--append") == 0 && i + 1 < argc)
            append = QString::fromUtf8(argv[++i]);
        else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png = plat::Path::fromNative(QByteArray(argv[++i]));
        else
            return usage();
    }

    QElapsedTimer clock;
    clock.start();
    plat::Error error;
    // As the view and edit commands open it: a large file to view is read
    // on demand.
    auto owned = MivFileContentController::create(
        plat::Path::toFileQUrl(fsop::fromArgument(argv[2])), QStringLiteral("public.plain-text"), &error,
        edit ? MivFileContentController::Purpose::Editing : MivFileContentController::Purpose::Viewing);
    if (!owned)
        return fsop::fail(error.localizedDescription());
    MivFileContentController* document = owned.get();
    MivDocumentController::sharedDocumentController().addDocument(std::move(owned));
    document->setViewEditable(edit);
    document->showWindows();
    // The first screen: the window drawn once with the first of its text
    // (a large file's comes from a worker), the ruler come on its turn.
    QCoreApplication::processEvents();
    while (document->isLoading() && document->textView()->document()->isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    while (document->isPaged() && document->pagedText()->rowCount() == 0 && !document->pagedText()->isIndexed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QPixmap shot = document->window()->grab();
    const qint64 firstScreen = clock.elapsed();
    // Typing and saving wait for the whole text.
    while (document->isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    bool saved = false;
    QObject::connect(document, &MivFileContentController::saved, [&saved] { saved = true; });
    if (!append.isEmpty() && document->textView()) {
        document->textView()->moveCursor(QTextCursor::End);
        if (!document->textView()->isReadOnly())
            document->textView()->insertPlainText(append);
    }
    if (save && document->saveAction()->isEnabled())
        document->saveAction()->trigger();
    if (!png.isEmpty()) {
        QCoreApplication::processEvents();
        shot = document->window()->grab();
        if (!shot.save(png, "PNG"))
            std::fprintf(stderr, "mivo-probe: cannot write %s\n", qPrintable(png));
    }

    const quint64 encoding = document->textEncoding();
    fsop::print(QStringLiteral("encoding\t%1\t%2").arg(encoding).arg(plat::TextEncoding::ianaNameOfEncoding(encoding)));
    if (document->isPaged()) {
        const std::shared_ptr<MivPagedText> text = document->pagedText();
        while (!text->isIndexed())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        fsop::print(QStringLiteral("line-ends\t%1").arg(pagedLineEnds(*text, fsop::fromArgument(argv[2]))));
        fsop::print(QStringLiteral("read-on-demand\t%1").arg(text->fileSize()));
    } else {
        fsop::print(QStringLiteral("line-ends\t%1").arg(document->lineEnds().summary()));
    }
    fsop::print(QStringLiteral("first-screen-ms\t%1").arg(firstScreen));
    fsop::print(QStringLiteral("saved\t%1").arg(saved ? 1 : 0));
    MivDocumentController::sharedDocumentController().closeAllDocuments();
    return 0;
}
