/*
 * A small frameless dialog that long viewer operations keep open while they run. The constructor
 * builds the fixed layout, and the caller then alternates Step or SetOp with SetProgress. The form
 * does no work and has no cancel control; the caller creates, shows and hides it.
 */
#include "viewer/ui/fdelay.h"

#include "viewer/ui/viewerdialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

TDelayForm::TDelayForm(QWidget *parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("DelayForm"));
    setFixedSize(542, 104);
    auto *outer = new QHBoxLayout(this);
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Image1"));
    logo->setPixmap(SuiteLogo(80));
    outer->addWidget(logo);
    auto *grid = new QGridLayout;
    outer->addLayout(grid, 1);
    auto *title = new QLabel(QStringLiteral("Corvalin"), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    grid->addWidget(title, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Graphics Viewer"), this), 1, 0, 1, 2);
    auto *opLabel = new QLabel(QStringLiteral("Operation:"), this);
    opLabel->setObjectName(QStringLiteral("lbOperation"));
    grid->addWidget(opLabel, 2, 0);
    lbOp = new QLabel(this);
    lbOp->setObjectName(QStringLiteral("lbOp"));
    grid->addWidget(lbOp, 2, 1);
    auto *progLabel = new QLabel(QStringLiteral("Progress:"), this);
    progLabel->setObjectName(QStringLiteral("lbProgress"));
    grid->addWidget(progLabel, 3, 0);
    pbOp = new QProgressBar(this);
    pbOp->setObjectName(QStringLiteral("pbOp"));
    pbOp->setRange(0, 100);
    grid->addWidget(pbOp, 3, 1);
}

void TDelayForm::SetOp(const QString &text)
{
    lbOp->setText(text);
    // A running operation may not return to the event loop for a while, so a normal update would
    // stay pending and the old text would remain visible.
    lbOp->repaint();
}

void TDelayForm::Step(const QString &text)
{
    SetOp(text);
    // pbOp is public and its range can be changed from outside. Restoring 0 to 100 lets a caller's
    // SetProgress(100) mean a full bar again.
    pbOp->setRange(0, 100);
    pbOp->setValue(0);
}

void TDelayForm::SetProgress(int v)
{
    pbOp->setValue(v);
}
