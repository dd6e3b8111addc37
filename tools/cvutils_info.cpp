// Prints the CV_Utils version and the current controller minute stamp: a
// quick check that the shared library loads and answers.
#include "platform/datetime.h"
#include "utils/cv_utils.h"

#include <cstdio>

int main()
{
    uint8_t major = 0, minor = 0;
    CV_Util_Versie(&major, &minor);
    const int32_t stamp = Get_TimeStamp(cv::now());
    TTijdRec r{};
    ToTimeRecord(stamp, &r);
    std::printf("CV_Utils %.2X.%.2X\nminute stamp %d = %04d-%02d-%02d %02d:%02d\n", major, minor, stamp, r.year,
                r.month, r.day, r.hour, r.minute);
    return 0;
}
