/*
 * Checks that numbers read from an INI file set with SetMachineValuesFile come back as unsigned
 * 32-bit values, with zero for whatever is missing or unusable; the path is shared by the whole
 * process, so the test clears it at the end.
 */
#include "platform/machinevalues.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(MachineValues, DwordsFromTheSystemIniAndZeroForAnythingElse)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Machine.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Software\\Verant Electronics\\Corvalin]\r\nShowInfo=1\r\nShowFactory=0x5E0B93C6\r\n"
            "Big=4294967295\r\nNeg=-1\r\nText=yes\r\nTooBig=4294967296\r\nEmpty=\r\n");
    f.close();
    cv::SetMachineValuesFile(path);
    // Written in other case than the section in the file: the lookup ignores case, for value names
    // too.
    const QString key = QStringLiteral("software\\verant electronics\\CORVALIN");
    // -1 wraps to 0xFFFFFFFF, while 4294967296 is one past the range and gives 0.
    const struct {
        const char16_t *name;
        quint32 expected;
    } cases[] = {{u"ShowInfo", 1},       {u"showfactory", 0x5E0B93C6u}, {u"Big", 0xFFFFFFFFu},
                 {u"Neg", 0xFFFFFFFFu},  {u"Text", 0},                  {u"TooBig", 0},
                 {u"Empty", 0},          {u"Missing", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(cv::ReadMachineDword(key, QString::fromUtf16(c.name)), c.expected)
            << QString::fromUtf16(c.name).toStdString();
    EXPECT_EQ(cv::ReadMachineDword(QStringLiteral("Software\\Other"), QStringLiteral("ShowInfo")), 0u);

    // This file was never created.
    cv::SetMachineValuesFile(tmp.filePath(QStringLiteral("none.ini")));
    EXPECT_EQ(cv::ReadMachineDword(key, QStringLiteral("ShowInfo")), 0u);
    cv::SetMachineValuesFile({});
}
