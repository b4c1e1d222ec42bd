#include "UploadNand.h"

#include "app/ValueLabel.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace k32 {

namespace {
// What the two figures are, for assistive technology (the percentage line
// says it itself while it shows one).
constexpr char kPercentCaption[] = "Percent completed";
constexpr char kSpeedCaption[] = "Speed";
} // namespace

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
    ShowValue(SpeedLabel, kSpeedCaption, "");
    PercentLabel = new QLabel(this);
    PercentLabel->setObjectName("PercentLabel");
    ShowCaptionedValue(PercentLabel, kPercentCaption, "");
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
    ShowCaptionedValue(PercentLabel, kPercentCaption, QString::fromStdString(p.percent));
    ShowValue(SpeedLabel, kSpeedCaption, QString::fromStdString(p.speed));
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
