/*
 * Holds the texts of one language at a time and hands them out by string id or by form, control
 * and property. languages() scans the folder and settles which file stands for which id;
 * setLanguage() finds its file through that list, fills new tables, puts them in place and then
 * calls the listeners. Lookups read only these tables, which are empty for English, so a miss
 * means that the caller keeps its built-in text. The state sits in a single shared instance and
 * has no lock.
 */
#include "platform/localizer.h"

#include "platform/folders.h"
#include "platform/inifile.h"

#include <QDir>
#include <QLocale>

#include <algorithm>

namespace {

// Read in both directions: from a QLocale language to its id, and in languages() from an id back
// to a name to show.
struct LangMap {
    QLocale::Language lang;
    int id;
};
// Windows primary language ids.
constexpr LangMap kLangIds[] = {
    {QLocale::Arabic, 1},     {QLocale::Bulgarian, 2},  {QLocale::Catalan, 3},    {QLocale::Chinese, 4},
    {QLocale::Czech, 5},      {QLocale::Danish, 6},     {QLocale::German, 7},     {QLocale::Greek, 8},
    {QLocale::English, 9},    {QLocale::Spanish, 10},   {QLocale::Finnish, 11},   {QLocale::French, 12},
    {QLocale::Hebrew, 13},    {QLocale::Hungarian, 14}, {QLocale::Icelandic, 15}, {QLocale::Italian, 16},
    {QLocale::Japanese, 17},  {QLocale::Korean, 18},    {QLocale::Dutch, 19},     {QLocale::NorwegianBokmal, 20},
    {QLocale::Polish, 21},    {QLocale::Portuguese, 22}, {QLocale::Romanian, 24}, {QLocale::Russian, 25},
    {QLocale::Croatian, 26},  {QLocale::Slovak, 27},    {QLocale::Swedish, 29},   {QLocale::Turkish, 31},
    {QLocale::Ukrainian, 34}, {QLocale::Slovenian, 36}, {QLocale::Estonian, 37},  {QLocale::Latvian, 38},
    {QLocale::Lithuanian, 39}};

// Lower-casing at load and at lookup alike makes the names independent of case. An empty control
// gives "fmain/.caption", the same key that setLanguage() builds for a property of the form
// itself.
QString key(const QString &form, const QString &control, const QString &property)
{
    return (form + QLatin1Char('/') + control + QLatin1Char('.') + property).toLower();
}

} // namespace

int cv::WindowsLanguageId(int qlocaleLanguage)
{
    for (const LangMap &m : kLangIds)
        if (m.lang == qlocaleLanguage)
            return m.id;
    return 0;
}

int cv::SystemLanguageId()
{
    const int id = WindowsLanguageId(QLocale::system().language());
    return id ? id : LangEnglish;
}

cv::Localizer &cv::Localizer::instance()
{
    static Localizer l;
    return l;
}

void cv::Localizer::setFolder(const QString &folder) { folder_ = WithSlash(folder); }

QString cv::Localizer::folder() const
{
    // Without a folder set, the default is looked up again on each call.
    return folder_.isEmpty() ? WithSlash(FindFileNoCase(ProgramFolder(), QStringLiteral("Lang"))) : folder_;
}

QList<cv::Localizer::Language> cv::Localizer::languages() const
{
    QList<Language> out;
    out.append({LangEnglish, QStringLiteral("English"), QString()});
    const QString dir = folder();
    const QStringList files =
        QDir(dir).entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
    for (const QString &f : files) {
        if (!f.endsWith(QStringLiteral(".lng"), Qt::CaseInsensitive))
            continue;
        IniFile ini(dir + f);
        const int id = ini.ReadInteger(QStringLiteral("Language"), QStringLiteral("LangID"), 0);
        // An id of 0 stands for a missing or unreadable LangID. English is refused so that a file
        // cannot take the place of the built-in entry.
        if (!ini.ok() || id <= 0 || id == LangEnglish)
            continue;
        // The files come in name order, so of two files with the same id the first by name wins.
        if (std::any_of(out.cbegin(), out.cend(), [id](const Language &l) { return l.id == id; }))
            continue;
        QString name = ini.ReadString(QStringLiteral("Language"), QStringLiteral("Name"), QString());
        // Without a Name the language gets QLocale's name for it, and without an entry in the
        // table its number: id 19 shows "Dutch", id 99 shows "99".
        if (name.isEmpty()) {
            for (const LangMap &m : kLangIds)
                if (m.id == id)
                    name = QLocale::languageToString(m.lang);
        }
        out.append({id, name.isEmpty() ? QString::number(id) : name, dir + f});
    }
    // Sorting starts behind the first entry to keep English on top; by id alone German (7) would
    // come before it (9).
    std::sort(out.begin() + 1, out.end(), [](const Language &a, const Language &b) { return a.id < b.id; });
    return out;
}

bool cv::Localizer::setLanguage(int id)
{
    // The new texts are gathered in local tables, so each return of false leaves the current
    // language as it was. English skips the loading and ends with both tables empty.
    QHash<int, QString> strings;
    QHash<QString, QString> props;
    if (id != LangEnglish) {
        const QList<Language> langs = languages();
        auto it = std::find_if(langs.cbegin(), langs.cend(), [id](const Language &l) { return l.id == id; });
        if (it == langs.cend())
            return false;
        IniFile ini(it->file);
        if (!ini.ok())
            return false;
        const QStringList sections = ini.ReadSections();
        for (const QString &section : sections) {
            // This section describes the file itself and would otherwise be stored as the texts of
            // a form.
            if (section.compare(QStringLiteral("Language"), Qt::CaseInsensitive) == 0)
                continue;
            const bool isStrings = section.compare(QStringLiteral("Strings"), Qt::CaseInsensitive) == 0;
            const QStringList keys = ini.ReadSection(section);
            for (const QString &k : keys) {
                const QString text = unescape(ini.ReadString(section, k, QString()));
                if (isStrings) {
                    // Keys that are not whole numbers are skipped without failing the load.
                    bool ok = false;
                    const int sid = k.toInt(&ok);
                    if (ok)
                        strings.insert(sid, text);
                    continue;
                }
                // The last dot parts control and property: "SbExit.Caption" gives "SbExit" and
                // "Caption". A key without a dot belongs to the form, with an empty control.
                const qsizetype dot = k.lastIndexOf(QLatin1Char('.'));
                const QString control = dot < 0 ? QString() : k.left(dot);
                const QString property = dot < 0 ? k : k.mid(dot + 1);
                props.insert(key(section, control, property), text);
            }
        }
    }
    // The members change before the listeners run, so that a listener already reads the new texts.
    // Choosing the current language again reloads its file and calls them too.
    current_ = id;
    strings_ = std::move(strings);
    props_ = std::move(props);
    // Because the loop walks a copy, a listener removed by another one during the switch is still
    // called this time. QHash gives no fixed order of calls.
    const auto listeners = listeners_; // a listener may remove itself
    for (const auto &fn : listeners)
        fn();
    return true;
}

QString cv::Localizer::translateString(int id, bool *found) const
{
    auto it = strings_.constFind(id);
    // found may be null. It tells an id with an empty text from an id that has no text.
    if (found)
        *found = it != strings_.cend();
    return it != strings_.cend() ? *it : QString();
}

QString cv::Localizer::translateProperty(const QString &form, const QString &control, const QString &property) const
{
    return props_.value(key(form, control, property));
}

int cv::Localizer::addListener(std::function<void()> onChange)
{
    // Tokens count up and are not handed out again, so removing an old token cannot hit a newer
    // listener.
    const int token = nextToken_++;
    listeners_.insert(token, std::move(onChange));
    return token;
}

void cv::Localizer::removeListener(int token) { listeners_.remove(token); }

QString cv::Localizer::unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        // Stepping over the second character keeps it from starting another escape: two
        // backslashes followed by "n" give one backslash and the letter, not a line break.
        const QChar n = text[++i];
        if (n == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (n == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (n == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else {
            // Unknown escapes (and "\|", which Items splitting handles) stay as written.
            out += c;
            out += n;
        }
    }
    return out;
}
