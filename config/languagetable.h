#pragma once
// The preferred application languages the profiles can name: display name
// and the two-letter code Corvalin keeps in [SYSTEM] Language, Language1 and
// Language2. Entry 0 is the empty choice.

#include <QString>

#include <array>

namespace cv::config {

struct TLanguageEntry {
    const char16_t *Name;
    const char16_t *Code;
};

inline constexpr int LanguageCount = 15;
extern const std::array<TLanguageEntry, LanguageCount> LanguageTable;

// The display names in table order.
QStringList LanguageNames();
// The code of entry index; an index outside the table gives entry 0's (empty).
QString LanguageCodeAt(int index);
// 0, or the first entry from 1 on whose code equals code exactly.
int LanguageIndexOf(const QString &code);

} // namespace cv::config
