#pragma once
// The LAN search dialog: probes the network of a local address and lists
// the controllers' network modules it finds; the user picks one for the
// communication settings. The same form searches a controller by its
// hardware ID without being shown (FindDeviceById). The probing itself is
// cv::TLanSearch (main/session/lansearch.h); this form shows it.

#include "main/session/lansearch.h"

#include <QDialog>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

class TfSearchIp : public QDialog {
    Q_OBJECT

    // First, so that the fields below can refer to the search's own.
    std::unique_ptr<cv::TLanSearchEnvironment> ownEnv_;
    std::unique_ptr<cv::TLanSearch> search_;

public:
    // env: where the search looks (the machine's private interfaces when
    // null); it stays owned by the caller.
    explicit TfSearchIp(cv::TLanSearchEnvironment *env = nullptr, QWidget *parent = nullptr);
    ~TfSearchIp() override;

    cv::TLanSearch &Search() { return *search_; }

    // Fields (the search's own, named as the form names them).
    int &LocalIndex;
    QString &SoughtId;
    QString &LocalAddress;
    QString &FoundAddress;
    uint8_t &SearchState;

    // Search by hardware ID on the network of one local address; the form
    // is not shown.
    void FindDeviceById(const QString &id, int localIndex);
    // Runs the event loop until the search by ID has its outcome, then, when
    // the controller was not found, until every probe has closed. The found
    // address, or nothing.
    std::optional<QString> RunFindDeviceById(const QString &id, int localIndex);
    // Shows the form modally with the caller's local address preset; on OK
    // the chosen local address and the controller's address.
    bool Choose(QString &localAddress, QString &controllerAddress);

    // Controls.
    QLabel *Label1, *lbIpAddr;
    QComboBox *cbxIpAddr;
    QTableWidget *sgDevices;
    QPushButton *btnOK, *btnCancel;

    // Handlers.
    void FormCreate();
    void FormShow();
    void btnOKClick();
    void btnCancelClick();
    void cbxIpAddrChange(int index);
    void cbxIpAddrClick(int index);
    void sgDevicesDblClick();
    void EnableControls();

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void reject() override;

private:
    void ShowTable(bool rowAdded);
    void GrowForNewRow();
};

extern TfSearchIp *fSearchIp;
