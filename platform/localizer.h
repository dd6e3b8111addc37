#pragma once
// Run-time user-interface language. English (language id 9) is built in: the
// string tables and the forms as designed. Other languages come from language
// files in the "Lang" folder of the program folder, one file per language,
// named anything ending in ".lng" (case ignored), in ini syntax read through
// cv::IniFile (so UTF-16LE/UTF-8 with BOM or Windows-1252):
//
//   [Language]
//   LangID=19              Windows language id (required)
//   Name=Nederlands        name shown in the language menu
//   [Strings]
//   49799=NL               resource string id = text
//   [fMain]                a form, by its objectName
//   Caption=Hoofdvenster   the form's own property
//   SbExit.Caption=Stop    control objectName "." property
//   SbExit.Hint=Programma afsluiten
//   cbMode.Items=Een|Twee  list items, separated by "|"
//
// Texts may hold "\n" (line break), "\t", "\|" (a "|" inside Items) and "\\".
// Properties: Caption (window title, button/label/action text, group box and
// menu title), Hint (tool tip), Items (combo and list box items).
// Widgets are retranslated by platform/ui/localizerui.h; this class only
// holds the languages and their texts.

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace cv {

constexpr int LangEnglish = 9;
constexpr int LangDutch = 19;
constexpr int LangGerman = 7;

// The Windows primary language id of a QLocale language (0 when unknown).
int WindowsLanguageId(int qlocaleLanguage);
// The primary language id of the user's locale (English when unknown).
int SystemLanguageId();

class Localizer {
public:
    struct Language {
        int id = 0;
        QString name;
        QString file; // empty for the built-in English
    };

    static Localizer &instance();

    // Folder of the language files; default ProgramFolder() + "Lang/" (found
    // without regard to case).
    void setFolder(const QString &folder);
    QString folder() const;

    // English first, then every readable language file, in id order.
    QList<Language> languages() const;
    int nativeLanguage() const { return LangEnglish; }
    int currentLanguage() const { return current_; }
    // Loads the language; false (and nothing changed) when no file for it is
    // readable. English always succeeds.
    bool setLanguage(int id);

    // Text of resource string id in the current language; *found false when
    // the language has none (the caller then takes the English text).
    QString translateString(int id, bool *found) const;
    // "Caption" of the form itself (control empty) or of a control; a null
    // string when the language has no text for it.
    QString translateProperty(const QString &form, const QString &control, const QString &property) const;

    // Called after every language switch; returns a token for removeListener.
    int addListener(std::function<void()> onChange);
    void removeListener(int token);

    static QString unescape(const QString &text);

private:
    Localizer() = default;
    QString folder_;
    int current_ = LangEnglish;
    QHash<int, QString> strings_;
    QHash<QString, QString> props_; // lower-case "form/control.property"
    QHash<int, std::function<void()>> listeners_;
    int nextToken_ = 1;
};

} // namespace cv
