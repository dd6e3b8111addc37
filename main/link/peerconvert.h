#pragma once
// The controller's side of the payload conversion, for programs that play
// the controller (the simulator, tests): a request as it arrives in the
// framing variant back to its fields, and a reply with its fields into the
// form the variant carries. In cv71 both are the bytes as they are; in cv70
// the fields behind the command letters travel as character pairs, by the
// same per-letter rules the program's conversion undoes, so that
//   ConvertReply(ReplyToWireForm(r)) == r   and
//   RequestFromWireForm(ConvertRequest(q)) == q
// for the newer controller models. The layouts of the oldest model are the
// caller's to build.

#include "main/link/records.h"

#include <QByteArray>

namespace cv {

QByteArray RequestFromWireForm(const QByteArray &wire, TProtocol protocol);
QByteArray ReplyToWireForm(const QByteArray &reply, TProtocol protocol);

} // namespace cv
