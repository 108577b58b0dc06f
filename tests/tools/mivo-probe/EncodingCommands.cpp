/*
 * Opens one file through the viewer's content controller and prints the encoding it settled on,
 * followed by the decoded text. Failure to open is reported with the controller's own error text,
 * and then nothing of the document is printed.
 */
#include "EncodingCommands.h"

#include "mivo-fsop/ToolOutput.h"

#include "app/editor/MivFileContentController.h"
#include "platform/Error.h"
#include "mivo-fsop/ToolArguments.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/TextEncoding.h"

#include <QByteArray>

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

} // namespace

int encodingCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "encoding") != 0)
        return -1;
    if (argc != 3) {
        std::fputs("usage: mivo-probe encoding FILE\n", stderr);
        return 2;
    }
    plat::Error error;
    const auto document = MivFileContentController::create(plat::Path::toFileQUrl(fsop::fromArgument(argv[2])),
                                                           QStringLiteral("public.plain-text"), &error);
    if (!document)
        return fsop::fail(error.localizedDescription());
    const quint64 encoding = document->textEncoding();
    fsop::print(QStringLiteral("%1\t%2").arg(encoding).arg(plat::TextEncoding::ianaNameOfEncoding(encoding)));
    // Written by length, so null characters in the text do not cut it short, and no line feed is
    // added after it.
    const QByteArray text = document->text().toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return 0;
}
