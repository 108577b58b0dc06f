#pragma once

#include "app/quickview/MivFilePreviewContent.h"

#include <QImage>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;

// The preview of one file: a picture (an image or a PDF's first page), the
// start of a text, or the file's icon with its name and facts. Under a
// picture of an image, its pixel size and resolution. The quick view panel
// and the preview window are both one of these. It only shows what it is
// given; making the content is its owner's work, off the GUI thread.
class MivFilePreview : public QWidget
{
    Q_OBJECT

public:
    explicit MivFilePreview(QWidget* parent = nullptr);

    void setContent(const MivFilePreviewContent& content);
    const MivFilePreviewContent& content() const { return m_content; }
    // Shows nothing (no file, or the ".." row).
    void clear();
    // The spinner runs while a preview is being made.
    void setBusy(bool busy);
    bool isBusy() const;
    // The size a picture is made for: the visible area, at least a thumbnail's.
    QSize previewSize() const;

    // The image line's parts (empty and hidden unless an image is shown).
    QWidget* imageInfoPanel() const { return m_imageInfoPanel; }
    QLabel* resolutionInfo() const { return m_resolutionInfo; }
    QLabel* resolutionDpiInfo() const { return m_resolutionDpiInfo; }
    // The shown page: "picture", "text", "info" or "empty".
    QString currentPage() const;
    QPlainTextEdit* textView() const { return m_text; }
    QLabel* infoName() const { return m_infoName; }
    QLabel* infoDetails() const { return m_infoDetails; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPicture();

    MivFilePreviewContent m_content;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_picture = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_info = nullptr;
    QLabel* m_infoIcon = nullptr;
    QLabel* m_infoName = nullptr;
    QLabel* m_infoDetails = nullptr;
    QProgressBar* m_spinner = nullptr;
    QWidget* m_imageInfoPanel = nullptr;
    QLabel* m_resolutionInfo = nullptr;
    QLabel* m_resolutionDpiInfo = nullptr;
};
