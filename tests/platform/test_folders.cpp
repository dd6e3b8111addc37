/*
 * Checks how the data root is chosen, created and seeded, and how file names are looked up,
 * cleaned and joined. Lookup and seeding work on real files, so those tests build them in
 * temporary folders. The root test changes process-wide state, an environment variable and the
 * installed resources folder, and sets both again at its end.
 */
#include "platform/folders.h"

#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Folders, DataRootFromEnvironmentCreatedAndSeededOnce)
{
    QTemporaryDir tmp;
    const QByteArray saved = qgetenv("CORVALIN_ROOT");
    const QString seed = tmp.filePath(QStringLiteral("share"));
    QDir().mkpath(seed + QStringLiteral("/System"));
    QFile f(seed + QStringLiteral("/System/Machine.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[x]\r\n");
    f.close();
    cv::SetInstalledResourcesFolder(seed);

    // Neither new nor new/root exists yet, so DataRoot() must create both levels before it copies
    // the seed.
    const QString root = tmp.filePath(QStringLiteral("new/root"));
    qputenv("CORVALIN_ROOT", root.toUtf8());
    EXPECT_EQ(cv::DataRoot(), root + QLatin1Char('/'));
    EXPECT_EQ(cv::ProgramFolder(), cv::DataRoot());
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/System/Machine.ini")));
    // A root that already exists is not seeded again (a removed file stays removed).
    QFile::remove(root + QStringLiteral("/System/Machine.ini"));
    cv::DataRoot();
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/System/Machine.ini")));

    qputenv("CORVALIN_ROOT", saved);
    cv::SetInstalledResourcesFolder({});
}

TEST(Folders, FindFileNoCase)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    QDir().mkpath(dir + QStringLiteral("Lang"));
    for (const char *n : {"Graphics.DEF", "Lang/Dutch.LNG"}) {
        QFile f(dir + QString::fromLatin1(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(cv::FindFileNoCase(dir, QStringLiteral("graphics.def")), dir + QStringLiteral("Graphics.DEF"));
    EXPECT_EQ(cv::FindFileNoCase(tmp.path(), QStringLiteral("GRAPHICS.def")), dir + QStringLiteral("Graphics.DEF"));
    EXPECT_EQ(cv::FindFileNoCase(dir, QStringLiteral("lang/dutch.lng")), dir + QStringLiteral("Lang/Dutch.LNG"));
    EXPECT_EQ(cv::FindFileNoCase(dir, QStringLiteral("Corvalin.ini")), dir + QStringLiteral("Corvalin.ini"));
    // A miss keeps the asked spelling for the whole path: LANG does not become Lang although that
    // folder exists.
    EXPECT_EQ(cv::FindFileNoCase(dir, QStringLiteral("LANG/none.lng")), dir + QStringLiteral("LANG/none.lng"));
}

TEST(Folders, SanitizeName)
{
    const struct {
        const char16_t *in, *out;
    } cases[] = {
        {u"0A.1B.2C.3D.4E.5F.ini", u"0A.1B.2C.3D.4E.5F.ini"},
        {u"../../etc/passwd", u"______etc_passwd"},
        {u"..", u"__"},
        {u".", u"_"},
        {u"", u"_"},
        {u"a\\b", u"a_b"},
        {u"tab\there", u"tab_here"},
        {u"line\nbreak", u"line_break"},
        {u"...", u"___"}, {u"a.b.c", u"a.b.c"},
        {u"Hall \u00e9", u"Hall \u00e9"},
        {u"a\u007fb", u"a_b"},
    };
    // Separators and control characters become one underscore each, and so do dots that make up a
    // whole path step: ../../ gives six. Dots between letters stay.
    for (const auto &c : cases)
        EXPECT_EQ(cv::SanitizeName(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
    // The limit counts UTF-8 bytes: 400 letters of two bytes each make 800, so at most 127 can
    // remain.
    EXPECT_LE(cv::SanitizeName(QString(400, QChar(0x00e9))).toUtf8().size(), 255);
}

TEST(Folders, WithSlash)
{
    EXPECT_EQ(cv::WithSlash(QStringLiteral("/a/b")), QStringLiteral("/a/b/"));
    EXPECT_EQ(cv::WithSlash(QStringLiteral("/a/b/")), QStringLiteral("/a/b/"));
    // An empty path stays empty; a slash would turn it into the root folder.
    EXPECT_EQ(cv::WithSlash(QString()), QString());
}
