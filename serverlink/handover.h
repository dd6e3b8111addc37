#pragma once
// A second start hands its arguments to the running instance. The arguments
// travel as a list (UTF-8, separated by NUL bytes), so values with blanks or
// quotes arrive exactly as given; a password read from the standard input is
// appended as one more "P:" argument.

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace cv::slink {

// Data tag of the hand-over: a fixed number for the program's message name.
uint32_t SelfTokenMessage();
// The arguments to hand over: the own ones, plus "P:" and the password when
// it came from the standard input.
QStringList HandOverArgs(const QStringList &ownArgs, const QString &stdinPassword);
QByteArray EncodeHandOver(const QStringList &args);
// Nothing for data that is not a hand-over (too large, not UTF-8, empty).
std::optional<QStringList> DecodeHandOver(const QByteArray &data);

} // namespace cv::slink
