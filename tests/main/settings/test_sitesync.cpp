// Web synchronisation of the department names: the names file to JSON and
// back, and GET/POST against a local HTTPS server with Basic authentication.
#include "main/settings/deptnames.h"
#include "main/settings/jsontok.h"
#include "main/settings/sitesync.h"
#include "netfixture.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

using nettest::ReadFile;
using nettest::WriteFile;

namespace {

const QString kSite = QStringLiteral("0A.1B.2C.3D.4E.5F");

class SiteFiles : public ::testing::Test {
protected:
    QString Ini() const { return dir.filePath(kSite + QStringLiteral(".ini")); }
    QString Json() const { return dir.filePath(kSite + QStringLiteral(".json")); }
    void Names(const QList<std::array<const char *, 3>> &entries)
    {
        QFile::remove(Ini());
        ASSERT_TRUE(EnsureNamesFile(Ini()));
        cv::IniFile ini(Ini());
        for (const auto &e : entries)
            ini.WriteString(QString::fromUtf8(e[0]), QString::fromUtf8(e[1]), QString::fromUtf8(e[2]));
        ASSERT_TRUE(ini.UpdateFile());
    }
    QString Value(const char *section, const char *key) const
    {
        return cv::IniFile(Ini()).ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QString());
    }
    QTemporaryDir dir;
};

TEST_F(SiteFiles, SiteControllerRoundTrip)
{
    Names({{"ROOT", "t_name", "Plant"}, {"SITE01", "t_name", "North"}, {"SITE01", "t_01.01", "Hall"},
           {"SITE01", "t_01.02", "Office"}});
    ASSERT_TRUE(SiteIniToJson(Ini(), Json()));
    EXPECT_EQ(ReadFile(Json()), QByteArray("{\n\"name\":\"Plant\",\n\"nodes\":[\n\t{\n\t\"key\":\"01\",\n"
                                           "\t\"name\":\"North\",\n\t\"nodes\":[\n"
                                           "\t\t{\"key\":\"01.01\",\"name\":\"Hall\",\"nodes\":[]},\n"
                                           "\t\t{\"key\":\"01.02\",\"name\":\"Office\",\"nodes\":[]}]\n\t}]\n}\n"));

    // The same document merged into a new names file gives the same four values.
    QFile::remove(Ini());
    ASSERT_TRUE(SiteJsonToIni(Json(), Ini()));
    const cv::IniFile ini(Ini());
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("ROOT"), QStringLiteral("SITE01")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("ROOT")), QStringList{QStringLiteral("t_name")});
    EXPECT_EQ(Value("ROOT", "t_name"), QStringLiteral("Plant"));
    EXPECT_EQ(Value("SITE01", "t_name"), QStringLiteral("North"));
    EXPECT_EQ(Value("SITE01", "t_01.01"), QStringLiteral("Hall"));
    EXPECT_EQ(Value("SITE01", "t_01.02"), QStringLiteral("Office"));
}

TEST_F(SiteFiles, ConversionToJsonRules)
{
    // Empty department names are left out; quotes, backslashes and control
    // characters are escaped; a document stays whole when the root has
    // departments before a site. A key longer than a department's is no
    // department: cut to five characters it would overwrite another's name.
    Names({{"ROOT", "t_name", "Pl\"ant\\"}, {"ROOT", "t_01.00", "A\tB"}, {"ROOT", "t_02.00", ""},
           {"ROOT", "other", "x"}, {"ROOT", "t_01.000", "Long"}, {"SITE03", "t_03.01", "Hall"}});
    ASSERT_TRUE(SiteIniToJson(Ini(), Json()));
    const QByteArray text = ReadFile(Json());
    EXPECT_TRUE(text.contains("\"name\":\"Pl\\\"ant\\\\\"")) << text.constData();
    EXPECT_TRUE(text.contains("{\"key\":\"01.00\",\"name\":\"A\\tB\",\"nodes\":[]}"));
    EXPECT_FALSE(text.contains("02.00"));
    EXPECT_FALSE(text.contains("Long"));
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << text.constData();
    EXPECT_EQ(doc.object().value(QStringLiteral("name")).toString(), QStringLiteral("Pl\"ant\\"));

    // A site without a "t_name" first has no name; a root section missing
    // altogether still gives a whole document.
    QFile::remove(Ini());
    {
        cv::IniFile ini(Ini());
        ini.WriteString(QStringLiteral("SITE02"), QStringLiteral("t_02.01"), QStringLiteral("x"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    ASSERT_TRUE(SiteIniToJson(Ini(), Json()));
    EXPECT_EQ(QJsonDocument::fromJson(ReadFile(Json()), &err).isNull(), false) << ReadFile(Json()).constData();

    QFile::remove(Ini());
    EXPECT_FALSE(SiteIniToJson(Ini(), Json()));
}

TEST_F(SiteFiles, MergeRules)
{
    Names({{"ROOT", "t_name", "Me"}, {"SITE01", "t_01.09", "Stays"}});
    // A site without departments; escapes decoded; later values overwrite.
    WriteFile(Json(), "{\"name\":\"Plant\",\"nodes\":[{\"key\":\"01\",\"name\":\"Caf\\u00e9 \\\"N\\\"\",\"nodes\":[]}]}");
    EXPECT_TRUE(SiteJsonToIni(Json(), Ini()));
    EXPECT_EQ(Value("ROOT", "t_name"), QStringLiteral("Plant"));
    EXPECT_EQ(Value("SITE01", "t_name"), QString::fromUtf8("Café \"N\""));
    EXPECT_EQ(Value("SITE01", "t_01.09"), QStringLiteral("Stays"));
    EXPECT_EQ(cv::IniFile(Ini()).ReadSection(QStringLiteral("SITE01")).size(), 2);

    // Cut off: what came before the cut is applied, the result is false;
    // the names file was written, so there is no file to name.
    WriteFile(Json(), "{\"name\":\"Cut\",\"nodes\":[{\"key\":\"01\",\"name\":\"N2\",\"nodes\":[{\"key\":\"01.01\",\"na");
    QString notWritten;
    EXPECT_FALSE(SiteJsonToIni(Json(), Ini(), &notWritten));
    EXPECT_TRUE(notWritten.isEmpty()) << notWritten.toStdString();
    EXPECT_EQ(Value("ROOT", "t_name"), QStringLiteral("Cut"));
    EXPECT_EQ(Value("SITE01", "t_name"), QStringLiteral("N2"));

    // Malformed: a clear false, nothing lost.
    WriteFile(Json(), "{\"name\":\"Bad\"]");
    EXPECT_FALSE(SiteJsonToIni(Json(), Ini(), &notWritten));
    EXPECT_TRUE(notWritten.isEmpty()) << notWritten.toStdString();
    EXPECT_EQ(Value("SITE01", "t_01.09"), QStringLiteral("Stays"));

    // A names file that cannot be made is named, with the reason.
    const QString nowhere = dir.filePath(QStringLiteral("gone/") + kSite + QStringLiteral(".ini"));
    EXPECT_FALSE(SiteJsonToIni(Json(), nowhere, &notWritten));
    EXPECT_TRUE(notWritten.startsWith(QStringLiteral("The file \"") + nowhere + QStringLiteral("\" could not be written")))
        << notWritten.toStdString();

    // Values a names file cannot hold are skipped, not written half.
    WriteFile(Json(), "{\"name\":\"Two\\nLines\",\"nodes\":[{\"key\":\"a]b\",\"name\":\"x\",\"nodes\":[]}]}");
    EXPECT_TRUE(SiteJsonToIni(Json(), Ini()));
    EXPECT_EQ(Value("ROOT", "t_name"), QStringLiteral("Bad"));
}

TEST_F(SiteFiles, EmptyExchangeFileWritesNothing)
{
    WriteFile(Json(), "");
    EXPECT_FALSE(SiteJsonToIni(Json(), Ini()));
    EXPECT_EQ(ReadFile(Ini()), NewNamesFileBytes()); // created with its first line only
    QFile::remove(Json());
    EXPECT_FALSE(SiteJsonToIni(Json(), Ini()));
}

// A server device ID typed in lower case names the same file as the
// connected controller's ID: the web names merge into the file the
// open-window dialog reads, and what the editor saved there is what the
// upload carries; a file an older run made in lower case is found by both.
TEST_F(SiteFiles, LowerCaseDeviceIdNamesTheOneFile)
{
    const QString folder = dir.path() + QLatin1Char('/');
    const QString lower = kSite.toLower();
    const QString controllerFile = DeptNamesFile(folder, kSite);
    EXPECT_EQ(controllerFile, folder + QStringLiteral("0A.1B.2C.3D.4E.5F.ini"));
    EXPECT_EQ(SiteNamesFile(folder, lower), controllerFile);

    WriteFile(SiteExchangeFile(folder, lower), R"({"name":"Plant","nodes":[{"key":"01.02","name":"Hall","nodes":[]}]})");
    ASSERT_TRUE(SiteJsonToIni(SiteExchangeFile(folder, lower), SiteNamesFile(folder, lower)));
    EXPECT_EQ(ReadDeptName(controllerFile, 0, 1, 2), QStringLiteral("Hall"));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.ini")}, QDir::Files).size(), 1);

    {
        cv::IniFile ini(controllerFile);
        ini.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_01.02"), QStringLiteral("Boiler room"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    ASSERT_TRUE(SiteIniToJson(SiteNamesFile(folder, lower), SiteExchangeFile(folder, lower)));
    EXPECT_TRUE(ReadFile(SiteExchangeFile(folder, lower)).contains("Boiler room"));

    ASSERT_TRUE(QFile::rename(controllerFile, folder + lower + QStringLiteral(".ini")));
    EXPECT_EQ(DeptNamesFile(folder, kSite), folder + lower + QStringLiteral(".ini"));
    EXPECT_EQ(SiteNamesFile(folder, lower), folder + lower + QStringLiteral(".ini"));
}

TEST(SiteJson, ManyTokensGrowTheArray)
{
    QByteArray json = "{\"name\":\"R\",\"nodes\":[";
    for (int i = 0; i < 60; ++i)
        json += QStringLiteral("%1{\"key\":\"%2.01\",\"name\":\"D%2\",\"nodes\":[]}")
                    .arg(i ? QStringLiteral(",") : QString())
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .toUtf8();
    json += "]}";
    cv::IniFile ini{QString()};
    EXPECT_GT(ApplySiteJson(json, ini), 300);
    EXPECT_EQ(ini.ReadString(QStringLiteral("ROOT"), QStringLiteral("t_59.01"), QString()), QStringLiteral("D59"));
    EXPECT_EQ(DecodeJsonString("a\\ud83d\\ude00b\\u12", 18), QString::fromUtf8("a\xF0\x9F\x98\x80" "b\xEF\xBF\xBD" "12"));
    EXPECT_TRUE(IsSiteId(kSite));
    for (const char *bad : {"0A.1B.2C.3D.4E", "0A.1B.2C.3D.4E.5G", "../../x", "0A.1B.2C.3D.4E.5F/"})
        EXPECT_FALSE(IsSiteId(QString::fromLatin1(bad))) << bad;
}

class SiteWeb : public nettest::NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        user = dir.filePath(QStringLiteral("user/"));
        srv = dir.filePath(QStringLiteral("srv"));
        QDir().mkpath(user);
    }
    TSiteSyncConfig Config()
    {
        const TNetSettings s = ReadNetSettings();
        TSiteSyncConfig c;
        c.UserFolder = user;
        c.SiteId = kSite;
        c.BaseUrl = WebServiceBase(s, false);
        c.User = QStringLiteral("site user");
        c.Password = QStringLiteral("site pass");
        c.Options = WebServiceOptions(s);
        return c;
    }
    QString user, srv;
    TSiteSync sync;
};

TEST_F(SiteWeb, DownloadMergesAndUploadPosts)
{
    ASSERT_TRUE(StartHttps(srv));
    WriteFile(srv + QStringLiteral("/") + kSite + QStringLiteral(".json"),
              "{\"name\":\"Plant\",\"nodes\":[{\"key\":\"01.02\",\"name\":\"Hall\",\"nodes\":[]}]}");
    ASSERT_TRUE(sync.DownloadAndWait(Config())) << Texts().join(QLatin1Char('\n')).toStdString();
    const QString ini = SiteNamesFile(user, kSite);
    EXPECT_TRUE(SiteJsonToIni(SiteExchangeFile(user, kSite), ini));
    EXPECT_EQ(ReadDeptName(ini, 0, 1, 2), QStringLiteral("Hall"));

    ASSERT_TRUE(SiteIniToJson(ini, SiteExchangeFile(user, kSite)));
    bool done = false, ok = false;
    sync.Upload(Config(), [&](bool r) { done = true, ok = r; });
    ASSERT_TRUE(cvtest::waitFor([&] { return done; }, 30000));
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadFile(srv + QStringLiteral("/") + kSite + QStringLiteral(".posted")),
              ReadFile(SiteExchangeFile(user, kSite)));
    const QByteArray headers = ReadFile(srv + QStringLiteral("/") + kSite + QStringLiteral(".headers"));
    EXPECT_TRUE(headers.contains("User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1\n"));
    EXPECT_TRUE(headers.contains("Content-Type: application/json; charset=UTF-8"));
    EXPECT_TRUE(headers.contains("Accept: application/json"));
    EXPECT_TRUE(Texts().isEmpty()) << Texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SiteWeb, FailuresAndTheirMessages)
{
    ASSERT_TRUE(StartHttps(srv));
    const QString names = user + kSite + QStringLiteral(".ini");
    {
        cv::IniFile ini(names);
        ini.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_name"), QStringLiteral("Local"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    const QByteArray before = ReadFile(names);

    // 404 on download: silent, nothing changes.
    EXPECT_FALSE(sync.DownloadAndWait(Config()));
    EXPECT_TRUE(Texts().isEmpty());
    EXPECT_EQ(ReadFile(names), before);

    // Another status: the message names it.
    WriteFile(srv + QStringLiteral("/") + kSite + QStringLiteral(".status"), "500");
    EXPECT_FALSE(sync.DownloadAndWait(Config()));
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Error|Error downloading the configuration from server: 500")});
    shown.clear();

    // Upload: 404 included.
    ASSERT_TRUE(SiteIniToJson(names, SiteExchangeFile(user, kSite)));
    WriteFile(srv + QStringLiteral("/") + kSite + QStringLiteral(".status"), "404");
    EXPECT_FALSE(sync.UploadAndWait(Config()));
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Error|Error uploading the configuration to server: 404")});
    shown.clear();
    QFile::remove(srv + QStringLiteral("/") + kSite + QStringLiteral(".status"));

    // Wrong account: the server's 401.
    TSiteSyncConfig wrong = Config();
    wrong.Password = QStringLiteral("nope");
    EXPECT_FALSE(sync.DownloadAndWait(wrong));
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Error|Error downloading the configuration from server: 401")});
    shown.clear();

    // A site id that is not one: no request, the message without status.
    TSiteSyncConfig badId = Config();
    badId.SiteId = QStringLiteral("../x");
    EXPECT_FALSE(sync.DownloadAndWait(badId));
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Error|Error downloading the configuration from server")});
    shown.clear();

    // A malformed body downloads; the merge says no, after applying what
    // came before the fault.
    WriteFile(srv + QStringLiteral("/") + kSite + QStringLiteral(".json"), "{\"name\":\"X\",,]");
    EXPECT_TRUE(sync.DownloadAndWait(Config()));
    EXPECT_FALSE(SiteJsonToIni(SiteExchangeFile(user, kSite), names));
    EXPECT_EQ(cv::IniFile(names).ReadString(QStringLiteral("ROOT"), QStringLiteral("t_name"), QString()),
              QStringLiteral("X"));
}

TEST_F(SiteWeb, UntrustedCertificateIsRefused)
{
    ASSERT_TRUE(StartHttps(srv, QStringLiteral("selfsigned")));
    WriteFile(srv + QStringLiteral("/") + kSite + QStringLiteral(".json"), "{}");
    EXPECT_FALSE(sync.DownloadAndWait(Config()));
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Error|Error downloading the configuration from server")});
    EXPECT_FALSE(QFile::exists(SiteExchangeFile(user, kSite)));
    // Nothing reached the server: no request was read there.
    EXPECT_FALSE(QFile::exists(srv + QStringLiteral("/") + kSite + QStringLiteral(".headers")));
}

} // namespace
