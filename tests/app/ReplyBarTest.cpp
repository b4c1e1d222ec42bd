// The reply bar copies the style's drawing of each state instead of drawing
// it at every step: what it shows must be what a plain progress bar of the
// same size, value and state shows, also after the drawing's inputs change.
#include "app/ReplyBar.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace k32::test {
namespace {

struct Change {
    std::string name;
    std::function<void(QProgressBar&)> apply;
};

QImage Shown(QProgressBar& bar)
{
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ReplyBar, ShowsWhatAPlainProgressBarShows)
{
    const Change changes[] = {
        {"as built", [](QProgressBar&) {}},
        {"wider", [](QProgressBar& b) { b.resize(260, 18); }},
        {"disabled", [](QProgressBar& b) { b.setEnabled(false); }},
        {"another highlight", [](QProgressBar& b) {
             QPalette p = b.palette();
             p.setColor(QPalette::Highlight, QColor(200, 30, 30));
             b.setPalette(p);
         }},
        {"another range", [](QProgressBar& b) { b.setRange(0, 400); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        std::unique_ptr<QStyle> plain(QStyleFactory::create("Windows"));
        ASSERT_TRUE(plain) << "the Windows style of Qt is missing";
        ReplyBar bar;
        QProgressBar reference;
        for (QProgressBar* b : {static_cast<QProgressBar*>(&bar), &reference}) {
            b->setStyle(plain.get());
            b->setAutoFillBackground(true);
            b->setRange(0, 100);
            b->setTextVisible(false);
            b->resize(200, 18);
        }
        // Drawn once at every value before the change, so a copy kept from
        // before it would show.
        for (int value : {0, 100, 50}) {
            bar.setValue(value);
            Shown(bar);
        }
        change.apply(bar);
        change.apply(reference);
        for (int value : {0, 100, 0, 100, 37}) {
            bar.setValue(value);
            reference.setValue(value);
            EXPECT_TRUE(Shown(bar) == Shown(reference)) << "value " << value << ": not what a plain progress bar shows";
        }
    }
}

} // namespace
} // namespace k32::test
