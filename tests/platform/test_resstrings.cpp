/*
 * Covers looking up texts by number and replacing them with those of a language file. The English
 * texts come from a table registered at program start; once a language is set, LoadStr takes its
 * text first and falls back to the table. The Localizer is one shared instance, so the test that
 * changes it must put language, listener and folder back.
 */
#include "platform/localizer.h"
#include "platform/resstrings.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Id 61999 is not in the table and serves as the unknown id below.
const cv::StringTableRegistrar kTable{{49799, u"GB"}, {61001, u"Exit Corvalin?"}, {61002, u"Only English"}};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ResStrings, EnglishTableAndUnknownIds)
{
    EXPECT_EQ(cv::LoadStr(49799), QStringLiteral("GB"));
    EXPECT_EQ(cv::LoadStr(61001), QStringLiteral("Exit Corvalin?"));
    EXPECT_TRUE(cv::LoadStr(61999).isEmpty());
    EXPECT_FALSE(cv::HasStr(61999));
}

TEST(Localizer, LanguageFilesTranslateByIdAndByName)
{
    QTemporaryDir tmp;
    const QString lang = tmp.path() + QStringLiteral("/Lang/");
    QDir().mkpath(lang);
    // The byte order mark must not hide the first section header. The file holds a backslash and
    // an n in 61001, which LoadStr returns as a real line break.
    writeFile(lang + QStringLiteral("Dutch.LNG"), "\xEF\xBB\xBF[Language]\r\nLangID=19\r\nName=Nederlands\r\n"
                                                 "[Strings]\r\n49799=NL\r\n61001=Corvalin afsluiten?\\nZeker?\r\n"
                                                 "[fMain]\r\nCaption=Hoofdvenster\r\nSbExit.Hint=Stoppen\r\n");
    writeFile(lang + QStringLiteral("german.lng"), "[Language]\r\nLangID=7\r\n[Strings]\r\n49799=DE\r\n");
    writeFile(lang + QStringLiteral("broken.lng"), "[Language]\r\nLangID=abc\r\n");
    writeFile(lang + QStringLiteral("notes.txt"), "[Language]\r\nLangID=12\r\n");

    cv::Localizer &l = cv::Localizer::instance();
    l.setFolder(lang);
    const auto langs = l.languages();
    // English needs no file. broken.lng has no numeric LangID and notes.txt has the wrong
    // extension, so Dutch and German remain. The German file gives no name, yet the entry has one.
    ASSERT_EQ(langs.size(), 3);
    EXPECT_EQ(langs[0].id, cv::LangEnglish);
    EXPECT_EQ(langs[1].id, cv::LangGerman);
    EXPECT_EQ(langs[1].name, QStringLiteral("German"));
    EXPECT_EQ(langs[2].id, cv::LangDutch);
    EXPECT_EQ(langs[2].name, QStringLiteral("Nederlands"));

    int switches = 0;
    const int token = l.addListener([&] { ++switches; });
    ASSERT_TRUE(l.setLanguage(cv::LangDutch));
    EXPECT_EQ(l.currentLanguage(), cv::LangDutch);
    EXPECT_EQ(cv::LoadStr(49799), QStringLiteral("NL"));
    EXPECT_EQ(cv::LoadStr(61001), QStringLiteral("Corvalin afsluiten?\nZeker?"));
    EXPECT_EQ(cv::LoadStr(61002), QStringLiteral("Only English")); // untranslated ids fall back
    EXPECT_EQ(l.translateProperty(QStringLiteral("FMAIN"), {}, QStringLiteral("caption")), QStringLiteral("Hoofdvenster"));
    EXPECT_EQ(l.translateProperty(QStringLiteral("fMain"), QStringLiteral("SbExit"), QStringLiteral("Hint")),
              QStringLiteral("Stoppen"));
    // Null, not just empty: there is no translation for this property.
    EXPECT_TRUE(l.translateProperty(QStringLiteral("fMain"), QStringLiteral("SbExit"), QStringLiteral("Caption")).isNull());

    EXPECT_FALSE(l.setLanguage(12)); // no file: nothing changes
    EXPECT_EQ(l.currentLanguage(), cv::LangDutch);
    ASSERT_TRUE(l.setLanguage(cv::LangEnglish));
    EXPECT_EQ(cv::LoadStr(49799), QStringLiteral("GB"));
    // To Dutch and back to English; the refused switch to 12 did not call the listener.
    EXPECT_EQ(switches, 2);
    // The listener refers to the local counter and must not outlive it.
    l.removeListener(token);
    l.setFolder({});
}

TEST(Localizer, WindowsLanguageIds)
{
    // The same numbers as LangID in the language files, such as 19 for Dutch. Zulu has none here
    // and gives 0.
    EXPECT_EQ(cv::WindowsLanguageId(QLocale::English), 9);
    EXPECT_EQ(cv::WindowsLanguageId(QLocale::Dutch), 19);
    EXPECT_EQ(cv::WindowsLanguageId(QLocale::German), 7);
    EXPECT_EQ(cv::WindowsLanguageId(QLocale::Zulu), 0);
}
