/*
 * Asks which flash memory to use and turns the chosen row into a flash number in WhichFlashChoice.
 * Row 0 gives 2 and row 1 gives 3.
 */
#include "Quale_Flash.h"

#include <QVBoxLayout>

namespace k32 {

TForm_Quale_Flash::TForm_Quale_Flash()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint)
{
    setObjectName("Form_Quale_Flash");
    setWindowTitle("In Which Flash?");
    // The dialog has no parent, so closing it must not end the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    RdGrp_QualeFlash = new RadioGroup("RdGrp_QualeFlash", QString(), this);
    RdGrp_QualeFlash->setAccessibleName("Flash memory");
    RdGrp_QualeFlash->AddItem("External Memory  (FL 2)");
    RdGrp_QualeFlash->AddItem("Internal Memory   (FL 3)");
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    layout->addWidget(RdGrp_QualeFlash);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    connect(Button1, &QPushButton::clicked, this, &TForm_Quale_Flash::Button1Click);
}

int TForm_Quale_Flash::ShowModal()
{
    return exec();
}

void TForm_Quale_Flash::Button1Click()
{
    // With no row chosen, WhichFlashChoice keeps the value the caller set.
    switch (RdGrp_QualeFlash->ItemIndex()) {
    case 0:
        WhichFlashChoice = 2;
        break;
    case 1:
        WhichFlashChoice = 3;
        break;
    default:
        break;
    }
    // OK and reject both return -1, so the caller learns the choice from WhichFlashChoice and
    // never from the return value.
    done(-1);
}

void TForm_Quale_Flash::reject()
{
    done(-1);
}

} // namespace k32
