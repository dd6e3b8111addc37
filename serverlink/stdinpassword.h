#pragma once
// The password that the main program writes to the standard input as one line.

#include <QString>

namespace cv::slink {

// Reads from fd up to the first CR or LF or the end of the input. A terminal
// gives the empty text at once; a pipe that stays silent gives it after
// timeoutMs, so a start never hangs on its input. At most 4096 bytes are
// read; the bytes are UTF-8.
QString ReadPasswordLine(int fd, int timeoutMs = 5000);

} // namespace cv::slink
