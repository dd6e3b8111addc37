#pragma once
// The program entry's first step: one running Corvalin per user.

#include <QStringList>

namespace cv {
class SingleInstance;
}

// Takes the instance lock "Corvalin7". When another Corvalin holds it and no
// argument is "-%", shows "Corvalin is Active" and returns false (the
// program ends); the running instance is not touched.
bool AcquireProgramInstance(cv::SingleInstance &instance, const QStringList &args);

// The name of the instance lock.
QString ProgramInstanceName();
