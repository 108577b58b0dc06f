/*
 * Keeps two interchangeable views over one data controller and remembers in m_viewType which of
 * them is current. The thumbnail grid and its size slider are built on first need, and switching
 * views shows one container, hides the other and hands over focus. The zoom lives in
 * m_thumbnailZoom, so it can be set before the grid exists; the grid picks it up when it is built.
 * Slider moves, restored profiles and direct calls all pass through setThumbnailZoom, which keeps
 * the value in the range from 0 up to but not including 1.
 */
#include "app/panel/MivFilesViewController.h"

#include "app/files-table/MivEditTextField.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "platform/Color.h"

#include <QBoxLayout>
#include <QSlider>

#include <cmath>

// The panel's thumbnail view: making it, switching between it and the list
// view, the view profile saved with the tab, and renaming from its name
// editor.

namespace {

// Slider position and zoom convert by this factor: position 37 is zoom 0.37, and the last
// position, 99, is 0.99, which keeps the zoom below 1.
constexpr int kSliderSteps = 100;

// Red stands in when there are no settings, when the entry is missing or of another type, and when
// it resolves to an invalid colour. The view is needed because the stored colour is resolved
// against its palette.
QColor markColorFor(const QWidget* view)
{
    const auto settings = MivContext::context();
    if (!settings)
        return QColor(Qt::red);
    const QVariant value = settings->currentColors().value(QStringLiteral("markColor"));
    const QColor color =
        value.canConvert<plat::Color>() ? value.value<plat::Color>().resolved(view->palette()) : QColor();
    return color.isValid() ? color : QColor(Qt::red);
}

// The page that shows a panel lends its focus to the panel's current view.
void moveFocusProxy(QWidget* from, QWidget* oldView, QWidget* newView)
{
    // Climbs from the given widget through all its parents. Only a proxy that points at the old
    // view is changed, so a page that lends its focus elsewhere keeps its own arrangement.
    for (QWidget* widget = from; widget; widget = widget->parentWidget()) {
        if (widget->focusProxy() == oldView)
            widget->setFocusProxy(newView);
    }
}

} // namespace

MivImageBrowserView* MivFilesViewController::imageBrowser()
{
    if (m_imageBrowser)
        return m_imageBrowser;
    QWidget* view = panelView();
    auto* container = new QWidget(view);
    container->setObjectName(QStringLiteral("imageScrollView"));
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* browser = new MivImageBrowserView(container);
    browser->setDataController(m_arrayController.get());
    browser->setViewDataSource(this);
    // The test asks the selector at each call, so changed marks need only a repaint, not a new
    // test.
    browser->setMarkTest([this](const MivFileDataPtr& item) { return m_selector.isSelected(item); });
    browser->setMarkColor(markColorFor(browser));
    browser->setZoomInfo(m_thumbnailZoom);
    column->addWidget(browser, 1);

    auto* slider = new QSlider(Qt::Horizontal, container);
    slider->setObjectName(QStringLiteral("imageSizeSlider"));
    slider->setRange(0, kSliderSteps - 1);
    // Set before valueChanged is connected, so building the slider does not write a rounded zoom
    // back to the panel. A zoom of 0.999 rounds to 100, which the slider's range cuts to 99.
    slider->setValue(int(std::lround(m_thumbnailZoom * kSliderSteps)));
    slider->setFocusPolicy(Qt::NoFocus);
    column->addWidget(slider, 0);
    connect(slider, &QSlider::valueChanged, this, [this](int value) { setThumbnailZoom(float(value) / kSliderSteps); });
    connect(browser, &MivImageBrowserView::titleDoubleClicked, this, &MivFilesViewController::editThumbnailTitle);
    connect(browser, &MivImageBrowserView::titleEdited, this, &MivFilesViewController::imageBrowserTitleEdited);

    // Right below the list view, so both take the same place.
    if (auto* layout = qobject_cast<QBoxLayout*>(view->layout())) {
        // filesTable() makes the list view if there is none yet. A list view that is not in the
        // layout gives -1, and the container then goes to the top.
        const int at = layout->indexOf(filesTable());
        layout->insertWidget(at < 0 ? 0 : at + 1, container, 1);
    }
    container->setVisible(m_viewType == kViewTypeThumbnails);
    m_imageScrollView = container;
    browser->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(browser, &QWidget::customContextMenuRequested, this, [this, browser](const QPoint& at) {
        contextMenuRequested(browser, browser->itemIndexAt(at), browser->viewport()->mapToGlobal(at));
    });
    // setThumbnailZoom tests only this pointer before it uses m_imageScrollView, so the container
    // has to be stored by the time this is set.
    m_imageBrowser = browser;
    return browser;
}

QWidget* MivFilesViewController::currentView()
{
    if (m_viewType == kViewTypeThumbnails)
        return imageBrowser();
    return filesTable();
}

void MivFilesViewController::setViewType(int type)
{
    if (type == m_viewType || (type != kViewTypeThumbnails && type != kViewTypeList))
        return;
    // Has to be read before m_viewType changes, because currentView() answers by that field; the
    // same call further down then gives the new view, building it if needed.
    QWidget* oldView = currentView();
    QWidget* oldContainer = m_viewType == kViewTypeThumbnails ? imageBrowser()->parentWidget() : filesTable();
    m_viewType = type;
    QWidget* newView = currentView();
    QWidget* newContainer = type == kViewTypeThumbnails ? imageBrowser()->parentWidget() : filesTable();
    // Asked before the old container is hidden, since hiding a widget takes the focus from it.
    const bool hadFocus = oldView->hasFocus();
    newContainer->show();
    oldContainer->hide();
    moveFocusProxy(panelView(), oldView, newView);
    // An editor open in either view is closed, so no rename stays pending in a view the user no
    // longer sees.
    if (m_filesTable)
        m_filesTable->abortEditing();
    if (m_imageBrowser)
        m_imageBrowser->abortEditing();
    if (type == kViewTypeThumbnails)
        reloadImageBrowser();
    else if (const int row = m_arrayController->selectionIndex(); row >= 0)
        m_filesTable->scrollTo(m_arrayController->index(row, 0));
    // A panel whose side is not loaded yet takes the focus only if its old view had it, so
    // restoring a tab in the background does not pull the focus away.
    const auto side = entry();
    if ((side && side->loaded()) || hadFocus)
        newView->setFocus(Qt::OtherFocusReason);
}

QVariantMap MivFilesViewController::profileData() const
{
    return {{QStringLiteral("viewType"), m_viewType}, {QStringLiteral("zoom"), double(m_thumbnailZoom)}};
}

// Zoom goes first: if switching the view builds the grid, it starts at the restored size. Missing
// or unusable values fall back to zoom 0 and the list view, so a profile with zoom 1.5 and no view
// type gives exactly those.
void MivFilesViewController::setProfileData(const QVariantMap& profile)
{
    bool numeric = false;
    const double zoom = profile.value(QStringLiteral("zoom")).toDouble(&numeric);
    setThumbnailZoom(numeric && zoom >= 0.0 && zoom < 1.0 ? float(zoom) : 0.0f);
    const int type = profile.value(QStringLiteral("viewType"), kViewTypeList).toInt(&numeric);
    setViewType(numeric && (type == kViewTypeThumbnails || type == kViewTypeList) ? type : kViewTypeList);
}

void MivFilesViewController::setThumbnailZoom(float zoom)
{
    // Written as a negated range test so that NaN, which fails both comparisons, also becomes 0.
    // It also catches a double just below 1 that rounds to 1.0 as a float.
    if (!(zoom >= 0.0f && zoom < 1.0f))
        zoom = 0.0f;
    m_thumbnailZoom = zoom;
    if (!m_imageBrowser)
        return;
    m_imageBrowser->setZoomInfo(zoom);
    if (auto* slider = m_imageScrollView->findChild<QSlider*>(QStringLiteral("imageSizeSlider"))) {
        // Without the blocker the slider would report its rounded position back and overwrite the
        // exact zoom: 0.375 puts the slider at 38, which would be stored as 0.38.
        const QSignalBlocker blocker(slider);
        slider->setValue(int(std::lround(zoom * kSliderSteps)));
    }
}

void MivFilesViewController::reloadImageBrowser()
{
    if (m_viewType != kViewTypeThumbnails || !m_imageBrowser)
        return;
    // Read again at each reload, so a mark colour changed in the settings, or a changed palette,
    // shows without rebuilding the grid.
    m_imageBrowser->setMarkColor(markColorFor(m_imageBrowser));
    // The grid follows the model's focus by itself; it only has to show it.
    if (const int row = m_arrayController->selectionIndex(); row >= 0)
        m_imageBrowser->scrollTo(m_arrayController->index(row, 0));
    m_imageBrowser->viewport()->update();
}

// Uses the list view's rule for its name column to decide whether the item may be renamed, and the
// same editor preparation. Nothing happens if the grid gives no editor for the index.
void MivFilesViewController::editThumbnailTitle(int index)
{
    if (!shouldEditTableColumn(nullptr, QStringLiteral("kol_name"), index))
        return;
    if (MivEditTextField* editor = imageBrowser()->createEditorForIndex(index))
        prepareEditor(editor, index);
}

void MivFilesViewController::imageBrowserTitleEdited(int index, const QString& text)
{
    // An unchanged or emptied name renames nothing.
    if (text.isEmpty() || text == editValueForRow(index))
        return;
    // Takes the same path as an edited value of a row, with the grid index serving as the row
    // number.
    setObjectValue(text, index);
}
