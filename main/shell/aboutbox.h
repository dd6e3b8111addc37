#pragma once
// The about box TAboutBox ("About Corvalin"): the program's version and
// build, and what the running session uses (controller type, connection
// type, this PC's buffer number, the utility library's version, the user
// profile). The main window and the set-up fill the value texts in
// TMainShared::About as they learn them; the box shows them and builds the
// connection type itself on every show. A double click on the logo opens
// the small TfAdvAbout ("Advanced About").

#include "main/link/records.h"

#include <QDialog>
#include <QLabel>
#include <functional>

class QPushButton;
struct TMainShared;

// "SERIAL", "MODEM", "LAN" or "SERVER" by the connection kind, then "-7.0"
// (cv70) or "-7.1" (cv71), and for "LAN" the network address in brackets.
QString ConnectionTypeText(int comMode, cv::TProtocol protocol, const QString &address);

// Text of the footer's second line when the maker's details are not shown.
QString DistributorText();

// What the box needs of the link.
struct TAboutLinkInfo {
    cv::TProtocol Protocol = cv::cv70;
    QString Address;
};

// A label that reports double clicks (the logo).
class TAboutLogo : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    std::function<void()> OnDblClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // shared: the main window's state (the about texts, the connection
    // kind, ShowInfo and the folders); it must outlive the box.
    TAboutBox(TMainShared &shared, QWidget *parent = nullptr);
    ~TAboutBox() override;

    // Controls, by their designed names.
    TAboutLogo *AboutLogo = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *ForWindows = nullptr;
    QLabel *Label1 = nullptr; // "Build: "
    QLabel *Versie = nullptr;
    QLabel *Verbinding = nullptr;
    QLabel *BufferID = nullptr;
    QLabel *DLLversie = nullptr;
    QLabel *Gebruiker = nullptr;
    QLabel *MakerLogo = nullptr;
    QLabel *Copyright = nullptr; // footer line that ends with the years text
    QLabel *MakerName = nullptr;
    QLabel *MakerContact = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *BbHelp = nullptr;
    int HelpContext = 220;

    // The link's framing and address; without it the box shows cv70 and
    // no address.
    std::function<TAboutLinkInfo()> LinkInfo;
    // Shown by the advanced box; empty for the default text.
    QString CommLibraryVersion;

    void TntFormCreate();
    void TntFormShow();
    void AboutLogoDblClick();
    void BbHelpClick();
    // After a language switch the designed texts are back: the version
    // texts are appended again.
    void AppendVersionTexts();

    // Centred on its owner, modal.
    void ShowModalCentred();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TMainShared &s_;
    QString makerNameText_;
};

class TfAdvAbout : public QDialog {
    Q_OBJECT
public:
    TfAdvAbout(const QString &commLibraryVersion, QWidget *parent = nullptr);

    QLabel *LbFactory = nullptr;
    QLabel *LbVersion = nullptr;
    QPushButton *OKBtn = nullptr;

    void TntFormCreate(const QString &commLibraryVersion);
};

// The version text of the communication layer (the Qt library it runs on).
QString CommLibraryVersionText();

// The one about box while it exists.
inline TAboutBox *AboutBox = nullptr;
