#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// The PDF renderer (the module mivo-pdf.so, which links poppler), loaded at
// the first PDF to render: the program and its tools start without poppler
// and the libraries it brings. Looked for where an installation puts it
// beside the program, else where this build tree made it.
class MivPdfModule
{
public:
    // The first page of the PDF in data, fitted into size; none when it
    // does not render or the module cannot be loaded (said once in the
    // log). Any thread.
    static std::optional<QImage> renderFirstPage(const QByteArray& data, QSize size);
};
