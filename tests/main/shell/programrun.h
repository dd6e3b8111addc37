#pragma once
// Pieces of the tests that run the whole program (RunCorvalin): a watchdog
// over a run, the graph settings of a line typed and OK'd, a graph line's
// definition as a profile holds it.
#include "main/graphs/graphdata.h"
#include "main/graphs/ui/eiggraph.h"
#include "tests/common/testutil.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

// Ends the loop that runs (the program's) with exitCode once ms (times
// CV_TEST_WAIT_SCALE) have passed, so a run that never ends fails instead of
// hanging the test; fired says it did. start() again for the next run.
class RunWatchdog {
public:
    bool fired = false;

    explicit RunWatchdog(int ms, int exitCode = 1)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, exitCode] {
            fired = true;
            QCoreApplication::exit(exitCode);
        });
        start(ms);
    }
    void start(int ms)
    {
        fired = false;
        timer_.start(ms * cvtest::waitScale());
    }
    void stop() { timer_.stop(); }

private:
    QTimer timer_;
};

// Graph Settings of line dept.00-page.line as its terminal row opens them,
// the graph kept in this program (not external) and OK clicked: true when
// the dialog was accepted.
inline bool AcceptGraphSettings(QWidget *owner, int department, int page, int line)
{
    TfEigGraph form(owner);
    form.Line.Department = department;
    form.Line.Page = page;
    form.Line.Line = line;
    cvtest::When(
        &form, [&form] { return form.isVisible(); },
        [&form] {
            form.CbExtern->setChecked(false);
            form.BbOk->click();
        });
    return form.ShowModal() == QDialog::Accepted;
}

// A registered graph line's definition: 24 samples a day, kept 1000 days,
// 7 days shown.
inline TGraphData RegisteredLineDef(int32_t id, const QString &name)
{
    TGraphData g;
    g.Id = id;
    g.Name = TWString63::FromWide(name);
    g.SamplesPerDay = 24;
    g.RegistrationDays = 1000;
    g.Registration = 1;
    g.CurrentDays = 7;
    return g;
}
