#pragma once
// Nested loops and the windows they outlive. A box or dialog opened from a
// callback, a timer, a reply or a stop runs its own event loop; inside it
// other callbacks, time-outs and deferred deletes run while the frames below
// the loop still hold their windows. Two rules keep those windows alive:
//
// - While a loop that waits on the user runs (every box of the message
//   service, and each prompt entered through a ModalLoop), no window is
//   deleted: a window closed meanwhile (the page limit of the automatic
//   output, a terminal whose page failed, a progress box whose mail ended)
//   closes at once and is deleted once the last such loop has returned, on
//   the way back to the loop that ran the frame that opened it.
// - A window is not deleted while one of its own modal dialogs is open, nor
//   in the moment after it closed (its exec() returns to its caller first),
//   so a stack dialog is never freed by its owner's death under it.
//
// Both hold only deletes asked for with deleteLater() (the delete-on-close
// of a window); a window that an owner deletes outright is not protected.
// Loops that do not wait on the user (the automatic run's closing dialog,
// which waits for the very pages that close under it) take no ModalLoop.

#include <QDialog>

namespace cv {

// Installs the hold on the application (idempotent; after QApplication).
void InstallWindowDeleteHold();

// A nested loop that waits on the user runs for the lifetime of the object.
class ModalLoop {
public:
    ModalLoop();
    ~ModalLoop();
    ModalLoop(const ModalLoop &) = delete;
    ModalLoop &operator=(const ModalLoop &) = delete;
};

// Windows whose delete is being held now.
int HeldWindowDeletes();

// exec() of a dialog inside a ModalLoop.
int ExecModal(QDialog &dialog);

} // namespace cv
