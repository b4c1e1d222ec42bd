#include "UploadNand.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace k32 {

TUpl_Nand::TUpl_Nand(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint)
{
    setObjectName("Upl_Nand");
    setWindowTitle("Uploading..");
    auto* l = new QVBoxLayout(this);
    UplNandLabel = new QLabel("UPLOADING .....", this);
    UplNandLabel->setObjectName("UplNandLabel");
    NandOkBtn = new QPushButton("Ok", this);
    NandOkBtn->setObjectName("NandOkBtn");
    SpeedLabel = new QLabel(this);
    SpeedLabel->setObjectName("SpeedLabel");
    SpeedLabel->setAccessibleName("Speed");
    PercentLabel = new QLabel(this);
    PercentLabel->setObjectName("PercentLabel");
    PercentLabel->setAccessibleName("Percent completed");
    QFont bold = SpeedLabel->font();
    bold.setBold(true);
    SpeedLabel->setFont(bold);
    PercentLabel->setFont(bold);
    l->addWidget(UplNandLabel);
    l->addWidget(PercentLabel);
    l->addWidget(SpeedLabel);
    l->addWidget(NandOkBtn, 0, Qt::AlignHCenter);
    resize(320, 140);
    connect(NandOkBtn, &QPushButton::clicked, this, [this] {
        if (OnNandOkBtnClick)
            OnNandOkBtnClick();
    });
}

void TUpl_Nand::Apply(const NandProgress& p)
{
    // Every block says it all again: only what changed is set (and painted).
    auto set = [](auto* w, const std::string& text) {
        const QString t = QString::fromStdString(text);
        if (w->text() != t)
            w->setText(t);
    };
    if (const QString caption = QString::fromStdString(p.caption); windowTitle() != caption)
        setWindowTitle(caption);
    set(UplNandLabel, p.status);
    set(PercentLabel, p.percent);
    set(SpeedLabel, p.speed);
    set(NandOkBtn, p.button);
    if (p.visible && !isVisible())
        show();
    else if (!p.visible && isVisible())
        hide();
}

void TUpl_Nand::closeEvent(QCloseEvent* e)
{
    // The window asks for no close box, but window managers may offer a
    // close all the same (openbox keeps its close box and Alt+F4 whatever a
    // window asks; a taskbar sends its own request). Such a close is the
    // button: it cancels a running transfer, or hides the window when the
    // button would; the button's handler decides what stays shown.
    e->ignore();
    if (OnNandOkBtnClick)
        OnNandOkBtnClick();
}

} // namespace k32
