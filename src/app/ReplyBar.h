#pragma once
// The bar beside the port number that flips between empty and full with
// every reply of the controller: ten times a second on the NAND tab, five on
// the serial link, for as long as the program runs. A progress bar to
// assistive technology and to the code that sets it; on screen each of its
// few states is drawn by the style once and then only copied, so a step
// costs one copy instead of the style's drawing of frame and chunks.
#include <QPixmap>
#include <QProgressBar>

#include <map>
#include <tuple>

namespace k32 {

class ReplyBar : public QProgressBar {
public:
    explicit ReplyBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The style's drawing of the bar at its present value and size.
    QPixmap Drawn();

    // By value and range; emptied whenever the size, palette, style, font
    // or state the drawing depends on changes.
    using Key = std::tuple<int, int, int, bool>;
    std::map<Key, QPixmap> drawn_;
};

} // namespace k32
