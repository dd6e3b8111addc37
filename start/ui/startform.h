#pragma once
// The form of the start program: the medium's version text and the button
// that starts its setup program.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTextEdit;
namespace cv {
class SingleInstance;
}

class TMain : public QDialog {
    Q_OBJECT
public:
    // programFolder: the folder of the start program on the medium.
    explicit TMain(const QString &programFolder, QWidget *parent = nullptr);

    QLabel *TitleLabel = nullptr;
    QTextEdit *MemoSystems = nullptr;
    QTextEdit *MemoVersion = nullptr;
    QPushButton *BtInstall = nullptr;
    QPushButton *BtCancel = nullptr;

    // Set when the form is shown; where the version text and the setup
    // program are taken from.
    QString BaseFolder;

    void FormShow();
    void BtInstallClick();
    void BtCancelClick();
    // A second start asked for this instance: restore it when minimised and
    // bring it, and a box it has open, to the front.
    void BringToFront();
    // Brings the form to the front whenever a second start hands over.
    void AttachInstance(cv::SingleInstance *instance);
    // Tag of that hand-over.
    static constexpr quint32 ActivateTag = 1;

protected:
    void showEvent(QShowEvent *e) override;

private:
    QString programFolder_;
    bool shownOnce_ = false;
};
