#pragma once
// The NAND transfer's progress window: a status line, the button whose
// caption is the window's mode ("Cancel" while a transfer runs, "Ok" or
// "Close this window" when it can be hidden), the speed and the percentage.
// It asks for minimise and maximise boxes and no close box: the button is the
// way out, and a close the window manager offers anyway does what the button
// does. What it shows is the NAND session's (NandProgress).
#include "nand/NandHost.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace k32 {

class TUpl_Nand : public QWidget {
    Q_OBJECT
public:
    explicit TUpl_Nand(QWidget* parent = nullptr);

    // Shows what the session says, and shows or hides the window.
    void Apply(const NandProgress& progress);
    // The button was pressed.
    std::function<void()> OnNandOkBtnClick;

    QLabel* UplNandLabel;
    QPushButton* NandOkBtn;
    QLabel* SpeedLabel;
    QLabel* PercentLabel;

protected:
    void closeEvent(QCloseEvent* e) override;
};

} // namespace k32
