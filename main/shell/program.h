#pragma once
// Corvalin put together: the session, the hosts that join the subsystems,
// the main window and the forms that live for the whole run; then the
// message loop until the main window has closed.

#include <QStringList>

#include <functional>

class TfMain;

// args: the program's arguments without the program name. started, when
// given, runs once the main window is shown (tests drive the program from
// there). Returns the exit status once the program has ended.
int RunCorvalin(const QStringList &args, const std::function<void(TfMain &)> &started = {});
