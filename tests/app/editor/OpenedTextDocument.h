#pragma once

#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "platform/Error.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace mivtest {

struct TextDocumentOptions
{
    bool editable = true;
    bool saveAs = false;
    bool window = true;
};

// The file opened as a plain-text document and handed to the document
// controller, which owns it from then on; null (with a failed expectation)
// when the file cannot be opened.
inline MivFileContentController* openTextDocument(const QUrl& url, const TextDocumentOptions& options = {})
{
    plat::Error error;
    auto document = MivFileContentController::create(url, QStringLiteral("text/plain"), &error);
    EXPECT_TRUE(document) << error.localizedDescription().toStdString();
    if (!document)
        return nullptr;
    document->setViewEditable(options.editable);
    document->setSaveAsEnabled(options.saveAs);
    if (options.window)
        document->makeWindowControllers();
    MivFileContentController* raw = document.get();
    MivDocumentController::sharedDocumentController().addDocument(std::move(document));
    return raw;
}

} // namespace mivtest
