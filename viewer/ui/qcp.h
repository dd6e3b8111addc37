#pragma once
// QCustomPlot's header uses Qt's plain keywords, which the suite switches
// off (QT_NO_KEYWORDS); they are lent to it for the include only.

#ifndef signals
#define CV_QCP_KEYWORDS
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#endif
#include <qcustomplot.h>
#ifdef CV_QCP_KEYWORDS
#undef signals
#undef slots
#undef emit
#undef foreach
#undef CV_QCP_KEYWORDS
#endif
