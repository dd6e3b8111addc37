#pragma once
// Small dialogs of the viewer: open (and delete) a configuration, save one
// under a name, and the about box.

#include <QDialog>

class QLabel;
class QPixmap;
class QLineEdit;
class QListWidget;
class QPushButton;

class TfIniOpen : public QDialog {
    Q_OBJECT
public:
    // Lists the configurations of the folder; the one named current is selected.
    TfIniOpen(const QString &graphIniFolder, const QString &current, QWidget *parent = nullptr);
    QListWidget *ConfigBox;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QString SelectedName;

private:
    void btnOkClick();
};

class TfIniSave : public QDialog {
    Q_OBJECT
public:
    explicit TfIniSave(QWidget *parent = nullptr);
    QLineEdit *ebIniName;
};

// The suite's logo, drawn at the given size (square, in pixels).
QPixmap SuiteLogo(int size);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    TAboutBox(const QString &appTitle, bool showInfo, QWidget *parent = nullptr);
    QLabel *AboutLogo;
    QLabel *ProductName;
    QLabel *Label1;
    QLabel *YearsLabel;
    QLabel *TntImage1;
    QLabel *TntLabel3;
    QLabel *TntLabel5;
};
