#pragma once
// What the main window shows and the relay machine logs in with: device ID
// edits, user name, password, their enabled states and the switches, as the
// command line (or a hand-over) sets them. The window mirrors this model.

#include "serverlink/deviceid.h"
#include "serverlink/params.h"
#include "serverlink/relaymachine.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace cv::slink {

struct HoldTime {
    uint32_t ms = 5000;
    bool valid = true;   // false: the value given could not be used
};
// "T:" in whole seconds; absent 5 s. A value that is not a whole number, is
// negative or too large gives 5 s and valid false.
HoldTime ParseHoldTime(const ParamList &params);

class LinkModel {
public:
    // The start: values from the command line and the password line
    // ("P:" wins over the standard input). Fills startMessages with a clear
    // text for each value that could not be used.
    void init(const ParamList &params, const QString &stdinPassword, bool debug);
    // A hand-over: takes "ID:", "U:", "P:" and "-C" (not "T:"). True when the
    // values differed and were taken.
    bool applyHandOver(const ParamList &params);

    LoginData loginData() const;
    QString deviceIdText() const { return DeviceIdText(idEdits); }

    QStringList idEdits = QStringList(6, QStringLiteral("00"));
    bool idEnabled = true;
    QString user;
    bool userEnabled = true;
    QString password;
    bool passwordEnabled = true;
    bool closeAfterBye = false;
    uint32_t holdTimeMs = 5000;
    bool debug = false;
    QStringList startMessages;

private:
    void setId(const QString &text, bool given);
};

} // namespace cv::slink
