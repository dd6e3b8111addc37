/*
 * Appends rows for a print until MaxRows are stored; lastRow_ then stands at 999.
 */
#include "main/terminal/termdata.h"

bool CTermData::AddRow(const QString &name, const QString &value, const QString &unit, int image, uint32_t number)
{
    if (lastRow_ + 1 >= MaxRows)
        return false;
    ++lastRow_;
    rows_.push_back(CData{name, value, unit, image, number});
    return true;
}
