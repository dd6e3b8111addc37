/*
 * Keeps one mutex-guarded table of English texts by number and lets the localizer's translation
 * take precedence over it on lookup.
 */
#include "platform/resstrings.h"

#include "platform/localizer.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Table {
    QMutex mutex;
    QHash<int, QString> english;
};

Table &table()
{
    // Built on first use, so registrars that run during static initialisation in other modules
    // find a constructed table whatever their order.
    static Table t;
    return t;
}

} // namespace

void cv::RegisterStrings(std::initializer_list<std::pair<int, const char16_t *>> entries)
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    for (const auto &[id, text] : entries)
        t.english.insert(id, text ? QString::fromUtf16(text) : QString());
}

QString cv::EnglishStr(int id)
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    return t.english.value(id);
}

bool cv::HasStr(int id)
{
    Table &t = table();
    QMutexLocker lock(&t.mutex);
    return t.english.contains(id);
}

QString cv::LoadStr(int id)
{
    bool found = false;
    const QString translated = Localizer::instance().translateString(id, &found);
    return found ? translated : EnglishStr(id);
}
