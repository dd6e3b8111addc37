/*
 * Finds switches by a linear, case-blind prefix search in FindParam, on which the value and
 * exact-match queries both build.
 */
#include "serverlink/params.h"

namespace cv::slink {

int ParamList::FindParam(QStringView sw) const
{
    for (int i = 1; i < args_.size(); ++i)
        if (args_[i].startsWith(sw, Qt::CaseInsensitive))
            return i;
    return 0;
}

QString ParamList::ParamValue(QStringView sw) const
{
    const int i = FindParam(sw);
    return i ? args_[i].mid(sw.size()) : QString();
}

bool ParamList::ParamIsExact(QStringView sw) const
{
    // Only the first match is measured: with "-ab" ahead of "-a", asking for "-a" finds "-ab" and
    // gives false.
    const int i = FindParam(sw);
    return i && args_[i].size() == sw.size();
}

} // namespace cv::slink
