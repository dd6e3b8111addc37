#pragma once
// TfDBSettings, "Data-Buffer Settings": when the main window fetches the
// controllers' data buffers (every 1 to 24 hours from a start time). The
// main window's menu handler fills it and reads it back.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The fetch intervals the list offers, in hours.
inline constexpr int kDataBufferIntervals[8] = {1, 2, 3, 4, 6, 8, 12, 24};

class TfDBSettings : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 240;

    explicit TfDBSettings(QWidget *owner = nullptr);

    QComboBox *CbInterval = nullptr;
    QSpinBox *SE_StartUren = nullptr, *SE_StartMinuten = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;

    void TntFormCreate();
    void HelpBtnClick();

    // The main window's values into the controls and back: the interval
    // index (0..7) and the start minute of the day.
    void SetValues(int timeIndex, int startTime);
    // An interval list without a selection keeps the previous index.
    void GetValues(int &timeIndex, int &startTime) const;

protected:
    void showEvent(QShowEvent *e) override;
};

// The menu command: the dialog modal over owner; true on OK with the new
// values.
bool RunDataBufferSettings(QWidget *owner, int &timeIndex, int &startTime);
