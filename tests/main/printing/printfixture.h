#pragma once
// Shared set-up of the printing tests: every document goes to a PDF in a
// temporary folder, a fake host gives the user name and the clock, and a
// scripted message service answers boxes.

#include "main/printing/printer.h"
#include "main/printing/printhost.h"
#include "main/printing/printmanager.h"
#include "platform/msgservice.h"

#include "tests/common/testutil.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class FakePrintHost : public PrintHost {
public:
    QString UserName() override { return user; }
    TDateTime ControllerTime() override { return 45000.5; }
    QString SystemFolder() override { return folder; }
    QString user;
    QString folder;
};

// A PDF's page count, from its page objects.
inline int PdfPageCount(const QByteArray &pdf)
{
    static const QRegularExpression re(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    int n = 0;
    auto it = re.globalMatch(QString::fromLatin1(pdf));
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        pdfFolder = dir.path() + QStringLiteral("/pdf/");
        cv::TPrintTarget t;
        t.ToPdf = true;
        t.PdfFolder = pdfFolder;
        cv::Printer().SetTarget(t);
        SetPrintHost(&host);
        manager = CreatePrintManager(nullptr);
    }
    void TearDown() override
    {
        delete manager;
        cvtest::processEventsFor(20);
        SetPrintHost(nullptr);
        SetUserPageJobFactory({});
    }
    QStringList pdfs() const
    {
        return QDir(pdfFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }
    QStringList partFiles() const
    {
        return QDir(pdfFolder).entryList({QStringLiteral("*.part")}, QDir::Files);
    }
    // Waits for the queue to be empty and the printer idle.
    bool drain(int ms = 5000)
    {
        return cvtest::waitFor([&] { return manager->JobCount() == 0 && !cv::Printer().Printing(); }, ms);
    }
    QString file(const QString &name) const { return dir.path() + u'/' + name; }

    QTemporaryDir dir;
    QString pdfFolder;
    FakePrintHost host;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scoped{&msgs};
    TfPrintManager *manager = nullptr;
};
