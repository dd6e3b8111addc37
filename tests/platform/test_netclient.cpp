// The network client against test servers on 127.0.0.1: FTP over explicit
// TLS and plain, HTTPS with Basic authentication, certificate checks,
// cancelling, and the listing parsers.
#include "platform/netclient.h"
#include "tools/netfixtures/pyserver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/common/testutil.h"

using cv::FtpEntry;
using cv::FtpLogin;
using cv::HttpRequest;
using cv::NetClient;
using cv::NetError;
using cv::NetResult;
using cvtest::PyServer;

namespace {

// Creates the folder as needed. ASSERT_TRUE leaves only this helper, so after a failed open the
// calling test still runs on.
void WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A missing file reads the same as an empty one, so a match with real content also proves that the
// file exists.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The test CA is what the server certificate is checked against. The short limits turn a hang into
// a failure: 5 s to connect, 10 s without progress.
cv::NetOptions TestOptions()
{
    cv::NetOptions o;
    o.caFile = PyServer::CertPath(QStringLiteral("ca.pem"));
    o.connectTimeoutMs = 5000;
    o.stallTimeoutSecs = 10;
    return o;
}

// Gives each test its own folder tree and FTP server. SetUp lays out the files, but the test calls
// Start itself, because it chooses the certificate and the server options; login is usable only
// after that.
class FtpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so a missing module is
        // reported once and by name.
        if (!PyServer::PythonHas(QStringLiteral("pyftpdlib")) || !PyServer::PythonHas(QStringLiteral("OpenSSL")))
            GTEST_FAIL() << "python3-pyftpdlib or python3-openssl missing (scripts/deps.sh test installs it)";
        root = dir.path() + QStringLiteral("/srv");
        WriteFile(root + QStringLiteral("/versioninfo.txt"), "LatestVersion=7.1.8.0\r\n");
        // The lengths count: the listing test expects sizes 3 and 5 for these two files.
        WriteFile(root + QStringLiteral("/adf8-files/AB12.adf8"), "abc");
        WriteFile(root + QStringLiteral("/adf8-files/name with blank.adf8"), "12345");
        QDir().mkpath(root + QStringLiteral("/adf8-files/sub"));
        client.setOptions(TestOptions());
    }

    // Records a failure and returns false when the server does not come up, so callers wrap it in
    // ASSERT_TRUE. It can be called again within one test; the port is read anew after each start.
    bool Start(QStringList extra = {}, const QString &cert = QStringLiteral("server"))
    {
        QStringList args{QStringLiteral("--root"), root, QStringLiteral("--user"), QStringLiteral("cv7update"),
                         QStringLiteral("--password"), QStringLiteral("s3cret")};
        // A plain server gets no certificate and so has no TLS to offer.
        if (!extra.contains(QStringLiteral("--plain")))
            args << QStringLiteral("--cert") << PyServer::CertPath(cert + QStringLiteral(".pem"))
                 << QStringLiteral("--key") << PyServer::CertPath(cert + QStringLiteral(".key"));
        args << extra;
        if (!server.start(PyServer::Kind::Ftp, args)) {
            ADD_FAILURE() << server.error().toStdString();
            return false;
        }
        login.host = QStringLiteral("127.0.0.1");
        login.port = server.port();
        login.user = QStringLiteral("cv7update");
        login.password = QStringLiteral("s3cret");
        return true;
    }

    // The order of these members matters: they are destroyed from last to first, so the client
    // goes before the server it talks to, and the server before the folder it serves.
    QTemporaryDir dir;
    QString root;
    PyServer server;
    NetClient client;
    FtpLogin login;
};

// One whole session over TLS. Each ftp call returns a job id, and wait() blocks until that job's
// result is in.
TEST_F(FtpTest, TlsLoginListAndFetch)
{
    ASSERT_TRUE(Start());
    NetResult r = client.wait(client.ftpLogin(login));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();

    r = client.wait(client.ftpList(login, QStringLiteral("adf8-files")));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    // The server decides the order of a listing, so entries are looked up by name. Three are
    // expected: two files and one folder, with no entries for the folder itself or its parent.
    QMap<QString, FtpEntry> byName;
    for (const FtpEntry &e : r.entries)
        byName[e.name] = e;
    ASSERT_EQ(byName.size(), 3);
    EXPECT_EQ(byName[QStringLiteral("AB12.adf8")].type, FtpEntry::Type::File);
    EXPECT_EQ(byName[QStringLiteral("AB12.adf8")].size, 3);
    EXPECT_TRUE(byName[QStringLiteral("AB12.adf8")].modified.isValid());
    EXPECT_EQ(byName[QStringLiteral("name with blank.adf8")].size, 5);
    EXPECT_EQ(byName[QStringLiteral("sub")].type, FtpEntry::Type::Folder);

    // Without a target path the content comes back in the result's body.
    r = client.wait(client.ftpGet(login, QStringLiteral("versioninfo.txt")));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_EQ(r.body, QByteArray("LatestVersion=7.1.8.0\r\n"));

    // A fetch to a file replaces an existing one; a name with a blank is fine.
    const QString target = dir.path() + QStringLiteral("/local/x.adf8");
    WriteFile(target, "old content");
    r = client.wait(client.ftpGet(login, QStringLiteral("adf8-files/name with blank.adf8"), target));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_EQ(ReadFile(target), QByteArray("12345"));
    EXPECT_TRUE(client.wait(client.ftpQuit()).ok());
    EXPECT_EQ(client.pending(), 0);
}

// Each cause has its own error code, and a failed fetch must not touch a target that already
// exists, so the new content may not go straight into it.
TEST_F(FtpTest, FailuresAreReportedAndLeaveLocalFilesAlone)
{
    ASSERT_TRUE(Start());
    const QString target = dir.path() + QStringLiteral("/keep.adf8");
    WriteFile(target, "keep me");
    NetResult r = client.wait(client.ftpGet(login, QStringLiteral("adf8-files/missing.adf8"), target));
    EXPECT_EQ(r.error, NetError::NotFound) << r.message.toStdString();
    EXPECT_EQ(ReadFile(target), QByteArray("keep me"));
    // A download that cannot be written names its file.
    const QString nowhere = dir.path() + QStringLiteral("/no-such-folder/new.adf8");
    // The remote file exists this time. The local folder does not, and ftpGet does not create it,
    // so the error is LocalFile and not NotFound.
    r = client.wait(client.ftpGet(login, QStringLiteral("adf8-files/AB12.adf8"), nowhere));
    EXPECT_EQ(r.error, NetError::LocalFile) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(nowhere)) << r.message.toStdString();

    r = client.wait(client.ftpCheckFolder(login, QStringLiteral("no-such-folder")));
    EXPECT_EQ(r.error, NetError::NotFound) << r.message.toStdString();
    EXPECT_TRUE(client.wait(client.ftpCheckFolder(login, QStringLiteral("adf8-files"))).ok());

    // Names that would leave the login folder are refused before anything is sent.
    r = client.wait(client.ftpGet(login, QStringLiteral("../etc/passwd")));
    EXPECT_EQ(r.error, NetError::BadRequest);
    // In a URL the part before an @ is a user name, so a host that contains one could point
    // somewhere else than it seems to.
    FtpLogin wrongHost = login;
    wrongHost.host = QStringLiteral("user@127.0.0.1");
    EXPECT_EQ(client.wait(client.ftpLogin(wrongHost)).error, NetError::BadRequest);

    FtpLogin wrong = login;
    wrong.password = QStringLiteral("nope");
    EXPECT_TRUE(client.wait(client.ftpQuit()).ok()); // no reuse of the good login
    r = client.wait(client.ftpLogin(wrong));
    EXPECT_EQ(r.error, NetError::Login) << r.message.toStdString();
    EXPECT_FALSE(r.message.contains(QStringLiteral("nope")));
}

// User name and password are right here, so only the certificate can stop the login, and the error
// has to say so: Tls, not Login or Connect.
TEST_F(FtpTest, CertificatesAreChecked)
{
    for (const char *cert : {"selfsigned", "wronghost"}) {
        SCOPED_TRACE(cert);
        ASSERT_TRUE(Start({}, QString::fromLatin1(cert)));
        const NetResult r = client.wait(client.ftpLogin(login));
        EXPECT_EQ(r.error, NetError::Tls) << r.message.toStdString();
        // Ends the session before the next round starts the server with another certificate. Its
        // result is not checked, as the login has failed anyway.
        client.wait(client.ftpQuit());
    }
}

// Both logins use the same server and the same password, so plainConnection alone decides whether
// the password may go out unencrypted.
TEST_F(FtpTest, NoPasswordWithoutTlsUnlessChosen)
{
    ASSERT_TRUE(Start({QStringLiteral("--plain"), QStringLiteral("--no-mlsd")}));
    // The server offers no TLS: the login stops before USER/PASS.
    NetResult r = client.wait(client.ftpLogin(login));
    EXPECT_EQ(r.error, NetError::Tls) << r.message.toStdString();

    FtpLogin plain = login;
    plain.plainConnection = true;
    r = client.wait(client.ftpLogin(plain));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    // A server without MLSD is listed with LIST.
    r = client.wait(client.ftpList(plain, QStringLiteral("adf8-files")));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    QStringList names;
    for (const FtpEntry &e : r.entries)
        names << e.name;
    // Sorted because the server's order is not fixed.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("AB12.adf8"), QStringLiteral("name with blank.adf8"),
                                  QStringLiteral("sub")}));
}

TEST_F(FtpTest, CancelEndsATransferAndLeavesNoFile)
{
    WriteFile(root + QStringLiteral("/big.bin"), QByteArray(4 * 1024 * 1024, 'x'));
    // The throttle keeps the 4 MiB transfer running well past the 300 ms timer below. At full
    // speed it could be finished before the cancel arrives.
    ASSERT_TRUE(Start({QStringLiteral("--plain"), QStringLiteral("--throttle"), QStringLiteral("65536")}));
    login.plainConnection = true;
    const QString target = dir.path() + QStringLiteral("/big.bin");
    const NetClient::JobId id = client.ftpGet(login, QStringLiteral("big.bin"), target);
    // Fires while wait() is blocking, so wait() has to keep the event loop running. The lambda
    // refers to id and client, which both outlive the wait.
    QTimer::singleShot(300, &client, [&] { client.cancel(id); });
    const NetResult r = client.wait(id);
    EXPECT_EQ(r.error, NetError::Cancelled) << r.message.toStdString();
    EXPECT_FALSE(QFile::exists(target));
    // The served tree is in the subfolder srv, so a file listed directly in dir could only come
    // from the download.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0); // no temporary file left
}

// The HTTPS counterpart. Here root is the temporary folder itself, and it works both ways: tests
// put the site's json file there to be served, and read back the posted body and the request
// headers that the server records.
class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        client.setOptions(TestOptions());
    }
    // Has to succeed before Request() is called, since the URL contains the server's port.
    bool Start(const QString &cert = QStringLiteral("server"))
    {
        if (!server.start(PyServer::Kind::Https,
                          {QStringLiteral("--root"), root, QStringLiteral("--user"), QStringLiteral("site user"),
                           QStringLiteral("--password"), QStringLiteral("pässword"), QStringLiteral("--cert"),
                           PyServer::CertPath(cert + QStringLiteral(".pem")), QStringLiteral("--key"),
                           PyServer::CertPath(cert + QStringLiteral(".key"))})) {
            ADD_FAILURE() << server.error().toStdString();
            return false;
        }
        return true;
    }
    // Builds a request that is right in every respect. Tests then change one thing at a time, so a
    // refusal can be put down to that change.
    HttpRequest Request(const QByteArray &method = "GET")
    {
        HttpRequest q;
        q.url = QStringLiteral("https://127.0.0.1:%1/webapi/rest/sites/0A.1B.2C.3D.4E.5F/configuration")
                    .arg(server.port());
        q.method = method;
        q.user = QStringLiteral("site user");
        // The ä makes the login depend on client and server encoding the credentials in the same
        // way; it must match the password given to Start.
        q.password = QStringLiteral("pässword");
        q.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json; charset=UTF-8"}};
        return q;
    }

    QTemporaryDir dir;
    QString root;
    PyServer server;
    NetClient client;
};

TEST_F(HttpsTest, GetAndPostWithBasicAuthentication)
{
    ASSERT_TRUE(Start());
    // The file is named after the site in the URL. It is written after the server has started, so
    // the server has to look for it when the request comes.
    WriteFile(root + QStringLiteral("/0A.1B.2C.3D.4E.5F.json"), "{\"name\":\"Plant\"}");
    NetResult r = client.wait(client.http(Request()));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray("{\"name\":\"Plant\"}"));

    HttpRequest post = Request("POST");
    post.body = "{\"nodes\":[]}";
    r = client.wait(client.http(post));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_EQ(ReadFile(root + QStringLiteral("/0A.1B.2C.3D.4E.5F.posted")), post.body);
    // The server's own record shows that the custom headers arrived unchanged, including the
    // charset.
    const QByteArray headers = ReadFile(root + QStringLiteral("/0A.1B.2C.3D.4E.5F.headers"));
    EXPECT_TRUE(headers.contains("Content-Type: application/json; charset=UTF-8")) << headers.constData();
    EXPECT_TRUE(headers.contains("Accept: application/json"));

    HttpRequest wrong = Request();
    // Differs from the right password in a single letter.
    wrong.password = QStringLiteral("password");
    r = client.wait(client.http(wrong));
    // An HTTP error status makes the whole result a failure: the error is Http for both 401 and
    // 404, and status tells them apart.
    EXPECT_EQ(r.error, NetError::Http);
    EXPECT_EQ(r.status, 401);

    QFile::remove(root + QStringLiteral("/0A.1B.2C.3D.4E.5F.json"));
    r = client.wait(client.http(Request()));
    EXPECT_EQ(r.error, NetError::Http);
    EXPECT_EQ(r.status, 404);
}

// The first three requests are refused for what they ask. The last one is valid, but its answer is
// larger than the client may keep in memory.
TEST_F(HttpsTest, RefusedBeforeSending)
{
    ASSERT_TRUE(Start());
    HttpRequest q = Request();
    q.url.replace(QStringLiteral("https:"), QStringLiteral("http:"));
    EXPECT_EQ(client.wait(client.http(q)).error, NetError::BadRequest); // password without TLS
    q = Request();
    // The scheme is https again, so this refusal is not about missing TLS: a URL must not carry a
    // user name and password of its own.
    q.url = QStringLiteral("https://user:pw@127.0.0.1:%1/").arg(server.port());
    EXPECT_EQ(client.wait(client.http(q)).error, NetError::BadRequest);
    // GET and POST go through in the test above; another method is refused even with a good URL
    // and login.
    q = Request("DELETE");
    EXPECT_EQ(client.wait(client.http(q)).error, NetError::BadRequest);

    cv::NetOptions small = TestOptions();
    // The body served below has 16 bytes, so it is over the limit of 4. The result is an error,
    // not the first 4 bytes.
    small.maxMemoryBody = 4;
    client.setOptions(small);
    WriteFile(root + QStringLiteral("/0A.1B.2C.3D.4E.5F.json"), "{\"name\":\"Plant\"}");
    EXPECT_EQ(client.wait(client.http(Request())).error, NetError::TooLarge);
}

TEST_F(HttpsTest, UntrustedCertificatesAreRefused)
{
    for (const char *cert : {"selfsigned", "wronghost"}) {
        SCOPED_TRACE(cert);
        ASSERT_TRUE(Start(QString::fromLatin1(cert)));
        const NetResult r = client.wait(client.http(Request()));
        EXPECT_EQ(r.error, NetError::Tls) << r.message.toStdString();
        // The server keeps its record of request headers here, so no file means that no request,
        // and no password with it, got through.
        EXPECT_FALSE(QFile::exists(root + QStringLiteral("/0A.1B.2C.3D.4E.5F.headers")));
    }
}

TEST(NetClientJobs, ConnectFailureAndCancelBeforeStart)
{
    NetClient client;
    cv::NetOptions o = TestOptions();
    // Keeps the test short where the attempt is not refused at once.
    o.connectTimeoutMs = 2000;
    client.setOptions(o);
    FtpLogin login;
    login.host = QStringLiteral("127.0.0.1");
    login.port = 1; // nothing listens there
    login.user = QStringLiteral("u");
    const NetClient::JobId first = client.ftpLogin(login);
    const NetClient::JobId second = client.ftpLogin(login);
    // Cancelled before anything has been waited for. The job still gets a result of its own,
    // Cancelled, and must not take over the Connect error of the first one.
    client.cancel(second);
    EXPECT_EQ(client.wait(first).error, NetError::Connect);
    EXPECT_EQ(client.wait(second).error, NetError::Cancelled);
}

// A result that came in while the caller waited for another job (or before
// it waited at all) is still there for its own wait.
TEST(NetClientJobs, ResultsDeliveredBeforeTheirWaitAreKept)
{
    NetClient client;
    cv::NetOptions o = TestOptions();
    o.connectTimeoutMs = 2000;
    client.setOptions(o);
    FtpLogin login;
    login.host = QStringLiteral("127.0.0.1");
    login.port = 1; // nothing listens there
    login.user = QStringLiteral("u");
    const NetClient::JobId first = client.ftpLogin(login);
    const NetClient::JobId second = client.ftpLogin(login);
    client.cancel(second);
    // Runs the event loop until both jobs are done, without asking for either result. pending()
    // therefore counts unfinished jobs, not results still to be collected.
    ASSERT_TRUE(cvtest::waitFor([&] { return client.pending() == 0; }, 10000));
    // Collected in the opposite order to the calls, so results have to be found by job id.
    EXPECT_EQ(client.wait(second).error, NetError::Cancelled);
    EXPECT_EQ(client.wait(first).error, NetError::Connect);
}

TEST(NetListings, MlsdAndUnixLines)
{
    // Six lines give four entries: the one for the folder itself (cdir) and the one without facts
    // are dropped. Fact names are matched without regard to case, as the symlink line shows.
    const QByteArray mlsd = "type=cdir;modify=20240101000000; .\r\n"
                            "type=file;size=1234;modify=20240305140722; AB12.adf8\r\n"
                            "type=dir;modify=20240305140722; old files\r\n"
                            "Type=OS.unix=symlink;size=7; link\r\n"
                            "garbage\r\n"
                            "type=file;size=-5;modify=2024; broken.adf8\r\n";
    const QList<FtpEntry> m = cv::ParseMlsdListing(mlsd);
    ASSERT_EQ(m.size(), 4);
    EXPECT_EQ(m[0].name, QStringLiteral("AB12.adf8"));
    EXPECT_EQ(m[0].size, 1234);
    // 20240305140722 is 5 March 2024, 14:07:22, and MLSD times are in UTC.
    EXPECT_EQ(m[0].modified, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 22), Qt::UTC));
    EXPECT_EQ(m[1].type, FtpEntry::Type::Folder);
    EXPECT_EQ(m[1].name, QStringLiteral("old files"));
    EXPECT_EQ(m[2].type, FtpEntry::Type::Link);
    // A bad size or date does not cost the entry: the size becomes -1 and the time invalid.
    EXPECT_EQ(m[3].size, -1);
    EXPECT_FALSE(m[3].modified.isValid());

    // A LIST line with a time has no year, so the parser needs to know today's date. Seen from 10
    // March 2024, Mar 5 is this year, but Dec 24 would be in the future and becomes 2023. Jan 2
    // 2019 names its year and is taken as it is.
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0));
    const QByteArray list = "total 3\r\n"
                            "-rw-r--r--   1 ftp ftp      4096 Mar  5 14:07 AB12.adf8\r\n"
                            "-rw-r--r--   1 ftp ftp        10 Dec 24 09:30 late.adf8\r\n"
                            "-rw-r--r--   1 ftp ftp        10 Jan  2  2019 two  blanks.adf8\r\n"
                            "drwxr-xr-x   2 ftp ftp      4096 Mar  5 14:07 .\r\n"
                            "lrwxrwxrwx   1 ftp ftp         9 Mar  5 14:07 cur -> AB12.adf8\r\n";
    const QList<FtpEntry> u = cv::ParseUnixListing(list, now);
    // The total line and the entry for the folder itself are left out.
    ASSERT_EQ(u.size(), 4);
    EXPECT_EQ(u[0].name, QStringLiteral("AB12.adf8"));
    EXPECT_EQ(u[0].size, 4096);
    // LIST names no time zone, so this is compared as local time, unlike the MLSD times above.
    EXPECT_EQ(u[0].modified, QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    EXPECT_EQ(u[1].modified.date(), QDate(2023, 12, 24)); // ahead of today: last year
    // Runs of blanks separate the columns, but inside the name both must survive, or the file
    // could not be fetched by it.
    EXPECT_EQ(u[2].name, QStringLiteral("two  blanks.adf8"));
    EXPECT_EQ(u[2].modified.date(), QDate(2019, 1, 2));
    EXPECT_EQ(u[3].type, FtpEntry::Type::Link);
    // The arrow and the link's target are not part of the name.
    EXPECT_EQ(u[3].name, QStringLiteral("cur"));
}

TEST(NetListings, RemotePaths)
{
    // An empty path is allowed, and so is a slash at either end.
    for (const char *ok : {"", "a", "/a/b/", "adf8-files/AB12.adf8", "name with blank"})
        EXPECT_TRUE(cv::IsSafeRemotePath(QString::fromLatin1(ok))) << ok;
    // Refused are dot and dot-dot components, an empty component in the middle, backslashes and
    // line breaks. A line break would end the FTP command and start another one.
    for (const char *bad : {"..", "a/../b", "a//b", "./a", "a\\b", "a\nb"})
        EXPECT_FALSE(cv::IsSafeRemotePath(QString::fromLatin1(bad))) << bad;
}

} // namespace
