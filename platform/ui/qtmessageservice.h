#pragma once
// The message service of the programs with windows: a modal QMessageBox with
// the kind's icon and the requested buttons.

#include "platform/msgservice.h"

class QWidget;

namespace cv {

// The window a box belongs to: the modal dialog on top, else the active window.
QWidget *MessageBoxOwner();

class QtMessageService : public MessageService {
public:
    int show(const MessageRequest &request) override;
};

// Installs one program-wide QtMessageService (call once after QApplication).
void InstallQtMessageService();

} // namespace cv
