#pragma once
// The main window of CVServerLink: device ID, user and status fields, the
// notification-area icon with its menu (or the plain window where no tray
// exists), and the owner of the relay machine, its sockets and the debug
// mirrors. The decisions live in LinkModel and RelayMachine.

#include "platform/clock.h"
#include "serverlink/debugmirrors.h"
#include "serverlink/linkmodel.h"
#include "serverlink/linksettings.h"
#include "serverlink/qtrelayports.h"
#include "serverlink/relaymachine.h"

#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSystemTrayIcon;

namespace cv {
class SingleInstance;
}

class TMainForm : public QWidget, private cv::slink::IRelayHost {
    Q_OBJECT
public:
    TMainForm(const cv::slink::ParamList &params, const QString &stdinPassword, const cv::slink::LinkSettings &settings,
              cv::SingleInstance *instance);
    ~TMainForm() override;

    // Shown at start, or left hidden behind the icon.
    void start();

    // Handlers a user reaches through the window, its menu or a second start.
    void CopyDataReceived(quint32 tag, const QByteArray &data);
    void mnuRestoreClick();
    void mnuCloseClick();
    // A stop from outside (SIGTERM, SIGHUP, SIGINT): the program closes as
    // its Close does (the relay gets its goodbye), past any box that is open.
    void StopFromOutside(int signalNumber);
    bool HasTrayIcon() const { return TrayIconShown; }

protected:
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void FormCreate();
    void BringForward();
    void edIDXExit(int index);
    void AddTrayIcon();
    void RemoveTrayIcon();
    void ShowMainWindow();
    void AboutCommand();
    void AppMinimize();
    void showModel();
    void showError(const QString &text);

    // IRelayHost
    cv::slink::LoginData loginData() const override { return model_.loginData(); }
    void statesChanged(cv::slink::ServerState s, cv::slink::LocalState l) override;
    void secondServerChanged(const QString &host, uint16_t portX) override;
    void showErrorBox(int code) override;
    void refused(int code) override;
    void closeProgram() override;
    void listenFailed() override;

    cv::slink::ParamList params_;
    QString stdinPassword_;
    cv::slink::LinkSettings settings_;
    cv::SingleInstance *instance_;
    cv::slink::LinkModel model_;
    bool TrayIconShown = false;
    bool closing_ = false;

    QGroupBox *gbxDeviceSett = nullptr, *gbxUserSett = nullptr, *gbxSettings = nullptr, *gbxDebug = nullptr;
    std::array<QLineEdit *, 6> edID{};
    QLineEdit *edUserName = nullptr, *edUserPassw = nullptr;
    QLabel *lbServStatus = nullptr, *lbServName = nullptr, *lbServPort = nullptr, *lbServName2 = nullptr,
           *lbAltServPort = nullptr, *lbCorvPort = nullptr, *lbCorvStatus = nullptr, *lbCorvDebugPort = nullptr,
           *lbServDebugPort = nullptr;
    QList<QWidget *> detailRows_;
    QCheckBox *cbEnableDebug = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QSystemTrayIcon *tray_ = nullptr;

    cv::slink::QtRelayPorts ports_;
    cv::slink::DebugMirrors mirrors_;
    std::unique_ptr<cv::slink::RelayMachine> machine_;
};
