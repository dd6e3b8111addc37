#pragma once
// Numbered resource strings. Each module registers its own table of English
// texts; LoadStr gives the text in the active language of the localizer
// (platform/localizer.h) when its language file has one, else the English one.

#include <QString>
#include <initializer_list>
#include <utility>

namespace cv {

// Adds (or replaces) entries of the English table. Call at start-up, e.g.
// from a static registrar of the module that owns the ids.
void RegisterStrings(std::initializer_list<std::pair<int, const char16_t *>> table);
// The text of id in the active language; empty when no table knows the id.
QString LoadStr(int id);
// The English text of id; empty when unknown.
QString EnglishStr(int id);
bool HasStr(int id);

// Registers a table at static-initialisation time:
//   static const cv::StringTableRegistrar reg{{1001, u"Text"}, ...};
struct StringTableRegistrar {
    StringTableRegistrar(std::initializer_list<std::pair<int, const char16_t *>> table)
    {
        RegisterStrings(table);
    }
};

} // namespace cv
