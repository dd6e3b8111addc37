// Every save lands whole or keeps the old file. Each writer of the suite runs
// in a child process under a file-size limit (SIGXFSZ ignored, so a write
// past the limit fails with EFBIG as on a full disk) over a good old file,
// for new content of 5 KiB and of 40 KiB with the limit inside its last
// 16 KiB (where the save file's buffer hides the failed write from a commit
// that is not checked) and one byte short of its end. The writer must report
// the failure, and every file it touches holds either its old bytes or the
// whole new content it gets without the limit; no temporary file is left.
#include "config/profilesettings.h"
#include "main/graphs/graphdeffile.h"
#include "main/graphs/graphlist.h"
#include "main/printing/printer.h"
#include "main/settings/settings.h"
#include "main/settings/sidefiles.h"
#include "main/userpages/pageexport.h"
#include "platform/inifile.h"
#include "platform/msgservice.h"
#include "platform/wholefile.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/testutil.h"
#include "viewer/labels.h"
#include "viewer/spreadsheet.h"
#include "viewer/viewerconfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A writer makes its files in dir; variant 0 gives the old files, 1 the new
// content of about kib KiB (writers of a fixed size ignore kib).
struct Writer {
    const char *name;
    bool scales;
    std::function<bool(const QString &dir, int kib, int variant)> write;
};

QByteArray pattern(int kib, int variant)
{
    QByteArray b;
    b.reserve(kib * 1024);
    for (int i = 0; b.size() < kib * 1024; ++i)
        b += QByteArray::number(i * 7919 + variant) + (variant ? ";" : ",");
    b.truncate(kib * 1024);
    return b;
}

QString padded(int kib, int variant)
{
    return QString::fromLatin1(pattern(kib, variant));
}

// Files below dir and their bytes.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> m;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        m.insert(QDir(dir).relativeFilePath(p), cvtest::readAll(p));
    }
    return m;
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString t = to + QLatin1Char('/') + QDir(from).relativeFilePath(p);
        QDir().mkpath(QFileInfo(t).path());
        if (!QFile::copy(p, t))
            return false;
    }
    return true;
}

// The writer run in a child under the limit: 0 when it reported failure,
// 1 when it reported success, anything else when it did not end well.
int runLimited(const Writer &w, const QString &dir, int kib, qint64 limit)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const cvtest::FileSizeLimit limited{rlim_t(limit)}; // the child ends under it
        const bool ok = w.write(dir, kib, 1);
        _exit(ok ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TGraphData graphDef(int32_t id, int variant)
{
    TGraphData g;
    g.Id = id;
    g.Name = TWString63::FromWide(QStringLiteral("%1 line %2").arg(variant ? u"New" : u"Old").arg(id));
    g.SamplesPerDay = 24;
    g.RegistrationDays = 100;
    g.Registration = 1;
    g.CurrentDays = 7;
    return g;
}

const std::vector<Writer> &writers()
{
    static const std::vector<Writer> all = {
        {"SaveFileWhole", true,
         [](const QString &dir, int kib, int v) { return cv::SaveFileWhole(dir + QStringLiteral("/page.upf"), pattern(kib, v)); }},
        {"WholeFile in pieces (downloads)", true,
         [](const QString &dir, int kib, int v) {
             cv::WholeFile f(dir + QStringLiteral("/download.adf8"));
             const QByteArray b = pattern(kib, v);
             bool ok = f.open();
             for (qsizetype at = 0; ok && at < b.size(); at += 1000)
                 ok = f.write(b.mid(at, 1000));
             return ok && f.commit();
         }},
        {"CopyFileWhole", true,
         [](const QString &dir, int kib, int v) {
             const QString from = dir + QStringLiteral("/../source-") + QString::number(kib) + QString::number(v);
             if (!QFile::exists(from) && !cv::SaveFileWhole(from, pattern(kib, v)))
                 return false;
             return cv::CopyFileWhole(from, dir + QStringLiteral("/copy.db"));
         }},
        {"IniFile::UpdateFile", true,
         [](const QString &dir, int kib, int v) {
             cv::IniFile ini(dir + QStringLiteral("/Corvalin.ini"));
             int i = 0;
             while (ini.toBytes().size() < kib * 1024)
                 ini.WriteString(QStringLiteral("SYSTEM"), QStringLiteral("Key%1").arg(i++), padded(1, v).left(200));
             ini.WriteInteger(QStringLiteral("LANG"), QStringLiteral("LangID"), 9 + v);
             return ini.UpdateFile();
         }},
        {"WriteFileAtomically", true,
         [](const QString &dir, int kib, int v) { return WriteFileAtomically(dir + QStringLiteral("/corvalin.dat"), pattern(kib, v)); }},
        {"WriteDesktopFile", true,
         [](const QString &dir, int kib, int v) {
             QList<TDesktopRecord> records;
             for (int i = 0; (records.size() + 1) * TDesktopRecord::StoredSize < kib * 1024 + 1; ++i) {
                 TDesktopRecord r;
                 r.Kind = 1;
                 r.DeptNo = uint8_t(i + v);
                 records.append(r);
             }
             return WriteDesktopFile(dir + QStringLiteral("/Desktop.set"), records);
         }},
        {"WriteModemFile", false,
         [](const QString &dir, int, int v) {
             TModemConfig c;
             c.DataSize = 1024;
             c.Data.fill(uint8_t(v + 1));
             return WriteModemFile(dir + QStringLiteral("/Modem.set"), true, c);
         }},
        {"SaveSettings (profile, system, Modem.set)", true,
         [](const QString &dir, int kib, int v) {
             QDir().mkpath(dir + QStringLiteral("/System"));
             TSettingsContext ctx;
             ctx.UserFolder = dir + QStringLiteral("/");
             ctx.SettingsFolder = dir + QStringLiteral("/System/");
             TSettings s;
             s.Main.BackupPath = padded(kib, v).left(kib * 512);
             return SaveSettings(ctx, s);
         }},
        {"TGraphList save (Graphics.def, Graphics.bak)", true,
         [](const QString &dir, int kib, int v) {
             TGraphList list;
             list.SetGraphDefFile(dir + QStringLiteral("/Graphics.def"));
             list.LoadGraphDefinitions();
             const int one = int(EncodeGraphDefFile(std::vector<const TGraphData *>{}).size());
             const TGraphData probe = graphDef(1000101, v);
             const int per = int(EncodeGraphDefFile(std::vector<const TGraphData *>{&probe}).size()) - one;
             for (int i = 0; one + i * per < kib * 1024; ++i) {
                 const int32_t id = 1000101 + i;
                 TGraphNode *n = list.FindGraphNode(id);
                 if (!n)
                     n = list.AddGraphDefinition(id);
                 if (!n)
                     return false;
                 *n->Data = graphDef(id, v);
             }
             return list.SaveGraphDefinitionsAndFree();
         }},
        {"SaveConfigurationFile (viewer)", true,
         [](const QString &dir, int kib, int v) {
             TViewerConfig cfg;
             TLabelList labels;
             for (int i = 0; i * 90 < kib * 1024; ++i)
                 labels.AddLabel(QStringLiteral("00.01-02.%1").arg(i % 100, 2, 10, QLatin1Char('0')), 1,
                                 QStringLiteral("%1 label %2").arg(v ? QStringLiteral("new") : QStringLiteral("old")).arg(i), 45000 + i);
             return SaveConfigurationFile(dir + QStringLiteral("/Last.ini"), cfg, {{1, 1000101}}, labels);
         }},
        {"WriteProfileSettings (CVConfig)", true,
         [](const QString &dir, int kib, int v) {
             cv::config::TProfileSettings s;
             s.Language[1] = padded(kib, v).left(kib * 512);
             s.Tracing = v;
             return cv::config::WriteProfileSettings(dir, s);
         }},
        {"WriteExportFile (page export)", true,
         [](const QString &dir, int kib, int v) { return WriteExportFile(dir + QStringLiteral("/page.csv"), pattern(kib, v)); }},
        {"WriteWorkbook (viewer export)", true,
         [](const QString &dir, int kib, int v) {
             TExportSheet s;
             s.SheetName = s.FullName = QStringLiteral("Flow");
             // Values that do not compress away: about 7 bytes a row.
             for (int i = 0; i < kib * 150; ++i) {
                 s.Dates << QStringLiteral("%1-01-2024").arg(1 + i % 28);
                 s.Times << QStringLiteral("%1:00").arg(i % 24);
                 s.Values.push_back(double((i * 2654435761u) % 1000003) / 7.0 + v);
             }
             const QString path = dir + QStringLiteral("/Export.xlsx");
             QString error;
             if (WriteWorkbook(path, {s}, &error))
                 return true;
             // The failure names the workbook, not the library's temporary file
             // (this runs in the limited child: another exit code fails the case).
             if (!error.contains(path))
                 _exit(3);
             return false;
         }},
        {"TPrinter PDF", true,
         [](const QString &dir, int kib, int v) {
             cv::TPrinter prn;
             cv::TPrintTarget t;
             t.ToPdf = true;
             t.PdfFolder = dir + QStringLiteral("/Prints/");
             prn.SetTarget(t);
             if (!prn.BeginDoc(QStringLiteral("Page %1").arg(v)))
                 return false;
             for (int i = 0; i < kib * 16; ++i)
                 prn.Canvas().TextOut(10, 10 + (i % 80) * 40, QString::fromLatin1(pattern(1, i).left(60)));
             return prn.EndDoc();
         }},
    };
    return all;
}

struct Case {
    size_t writer;
    int kib;
    bool lastByte; // the limit one byte short of the end, else inside the last 16 KiB
};

class WholeSave : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(WholeSave, FailsAndKeepsTheOldFile)
{
    const Case c = GetParam();
    const Writer &w = writers()[c.writer];
    if (!w.scales && c.kib != 5)
        GTEST_SKIP() << "a fixed size";
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/run"), full = tmp.path() + QStringLiteral("/full");
    ASSERT_TRUE(QDir().mkpath(dir));

    // The old files, then the whole new content without a limit (on a copy).
    ASSERT_TRUE(w.write(dir, c.kib, 0)) << w.name;
    const QMap<QString, QByteArray> before = snapshot(dir);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(copyTree(dir, full));
    ASSERT_TRUE(w.write(full, c.kib, 1)) << w.name;
    const QMap<QString, QByteArray> whole = snapshot(full);
    qint64 largest = 0;
    for (auto it = whole.begin(); it != whole.end(); ++it)
        if (before.value(it.key()) != it.value())
            largest = std::max<qint64>(largest, it.value().size());
    ASSERT_GT(largest, 0) << "the new content differs from the old";
    if (w.scales) {
        ASSERT_GE(largest, c.kib * 1024 * 3 / 4) << w.name;
    }
    const qint64 limit = c.lastByte ? largest - 1 : largest - std::min<qint64>(largest / 4, 12 * 1024);

    EXPECT_EQ(runLimited(w, dir, c.kib, limit), 0)
        << w.name << ": " << largest << " bytes under a limit of " << limit << " reported success";

    const QMap<QString, QByteArray> after = snapshot(dir);
    for (auto it = after.begin(); it != after.end(); ++it) {
        const bool old = before.contains(it.key()) && before.value(it.key()) == it.value();
        const bool complete = whole.contains(it.key()) && whole.value(it.key()) == it.value();
        EXPECT_TRUE(old || complete) << w.name << ": " << it.key().toStdString() << " holds " << it.value().size()
                                     << " bytes, neither its old nor its whole new content";
    }
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_TRUE(after.contains(it.key())) << w.name << ": " << it.key().toStdString() << " is gone";
}

namespace {
std::vector<Case> cases()
{
    std::vector<Case> out;
    for (size_t i = 0; i < writers().size(); ++i)
        for (int kib : {5, 40})
            for (bool last : {false, true})
                out.push_back({i, kib, last});
    return out;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Writers, WholeSave, ::testing::ValuesIn(cases()), [](const auto &info) {
    std::string n = writers()[info.param.writer].name;
    for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n + "_" + std::to_string(info.param.kib) + "KiB" + (info.param.lastByte ? "_lastbyte" : "_inbuffer");
});
