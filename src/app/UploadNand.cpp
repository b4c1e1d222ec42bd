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
    setWindowTitle(QString::fromStdString(p.caption));
    UplNandLabel->setText(QString::fromStdString(p.status));
    PercentLabel->setText(QString::fromStdString(p.percent));
    SpeedLabel->setText(QString::fromStdString(p.speed));
    NandOkBtn->setText(QString::fromStdString(p.button));
    if (p.visible && !isVisible())
        show();
    else if (!p.visible && isVisible())
        hide();
}

void TUpl_Nand::closeEvent(QCloseEvent* e)
{
    // Only its button closes it (the window manager may still offer a close).
    e->ignore();
}

} // namespace k32
