/*
 * Keeps a fixed table of languages and translates between position and code, with entry 0 as the
 * fallback in both directions.
 */
#include "config/languagetable.h"

#include <QStringList>

const std::array<cv::config::TLanguageEntry, cv::config::LanguageCount> cv::config::LanguageTable{{
    {u"", u""},
    {u"Chinese", u"CH"},
    {u"Dansk", u"DK"},
    {u"Deutsch", u"DU"},
    {u"English", u"GB"},
    {u"Espa\u00F1ol", u"ES"},
    {u"Fran\u00E7ais", u"FR"},
    {u"Hungarian", u"HU"},
    {u"Italiano", u"IT"},
    {u"Nederlands", u"NL"},
    {u"Polski", u"PL"},
    {u"Russian", u"RU"},
    {u"Slovencina", u"SK"},
    {u"Suomi", u"FI"},
    {u"US-English", u"US"},
}};

// Keeps table order and includes entry 0, so a position in this list is a valid index for
// LanguageCodeAt.
QStringList cv::config::LanguageNames()
{
    QStringList names;
    for (const TLanguageEntry &e : LanguageTable)
        names << QString::fromUtf16(e.Name);
    return names;
}

QString cv::config::LanguageCodeAt(int index)
{
    if (index < 0 || index >= LanguageCount)
        index = 0;
    return QString::fromUtf16(LanguageTable[static_cast<size_t>(index)].Code);
}

// Skips entry 0 and compares case-sensitively: "GB" gives 4, while "gb" gives 0.
int cv::config::LanguageIndexOf(const QString &code)
{
    for (int i = 1; i < LanguageCount; ++i)
        if (code == QString::fromUtf16(LanguageTable[static_cast<size_t>(i)].Code))
            return i;
    return 0;
}
