#pragma once
// The flash-choice dialog: external memory (flash 2) or internal memory
// (flash 3). The caller sets WhichFlashChoice, shows the dialog modally and
// reads WhichFlashChoice afterwards; OK with no item chosen leaves it as the
// caller set it. The choice stays selected from one showing to the next.
#include "app/RadioGroup.h"

#include <QDialog>
#include <QPushButton>

#include <cstdint>

namespace k32 {

class TForm_Quale_Flash : public QDialog {
    Q_OBJECT
public:
    TForm_Quale_Flash();

    // Runs the dialog modally (a message loop of its own); -1 when it hides.
    int ShowModal();
    void Button1Click();

    // 2 external flash, 3 internal flash.
    int32_t WhichFlashChoice = 0;

    RadioGroup* RdGrp_QualeFlash;
    QPushButton* Button1;

protected:
    // Every way of hiding the dialog (OK, the close box, Escape) ends the
    // modal call with -1.
    void reject() override;
};

} // namespace k32
