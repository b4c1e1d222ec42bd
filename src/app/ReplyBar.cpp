/*
 * Paints a progress bar from a small cache of pixmaps. Drawn renders the style's bar once for each
 * value, range and text state, and paintEvent only copies the result. Resize and look-changing
 * events empty the cache.
 */
#include "ReplyBar.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace k32 {

ReplyBar::ReplyBar(QWidget* parent) : QProgressBar(parent)
{
    // Opaque: a step repaints the bar alone, not the strip and the window
    // behind it.
    setAutoFillBackground(true);
}

QPixmap ReplyBar::Drawn()
{
    // Keyed on what the drawing depends on besides size and look; the event handlers cover those
    // by clearing the cache.
    const Key key{value(), minimum(), maximum(), isTextVisible()};
    auto found = drawn_.find(key);
    if (found != drawn_.end())
        return found->second;
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // Filled with the background colour first, to match the opaque widget.
    pixmap.fill(palette().color(backgroundRole()));
    {
        QStylePainter painter(&pixmap, this);
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_ProgressBar, option);
    }
    // Only the bar's few states are kept (empty, full, the reset value).
    if (drawn_.size() >= 4)
        drawn_.clear();
    drawn_.emplace(key, pixmap);
    return pixmap;
}

void ReplyBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, Drawn());
}

void ReplyBar::resizeEvent(QResizeEvent* event)
{
    drawn_.clear();
    QProgressBar::resizeEvent(event);
}

void ReplyBar::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ActivationChange:
        drawn_.clear();
        break;
    default:
        break;
    }
    QProgressBar::changeEvent(event);
}

} // namespace k32
