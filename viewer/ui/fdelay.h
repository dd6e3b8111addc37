#pragma once
// The progress window of the viewer's long operations: an operation text and
// a progress bar from 0 to 100.

#include <QDialog>

class QLabel;
class QProgressBar;

class TDelayForm : public QDialog {
    Q_OBJECT
public:
    explicit TDelayForm(QWidget *parent = nullptr);
    QLabel *lbOp;
    QProgressBar *pbOp;
    // Sets the operation text and repaints it at once.
    void SetOp(const QString &text);
    // A step: its text and the bar at 0.
    void Step(const QString &text);
    void SetProgress(int v);
};
