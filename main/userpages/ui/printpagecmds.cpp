// The commands of the user page window and their enabling.
#include "main/userpages/ui/printpage.h"

#include "main/userpages/formulas.h"
#include "main/userpages/pageexport.h"
#include "platform/localefmt.h"
#include "platform/msgservice.h"
#include "platform/process.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>

void TfPrintPage::UpdateToolState()
{
    UpdateCaption();
    const bool busy = isMinimized() || Memo->isVisible();
    const bool fileExists = QFileInfo(PageFile).isFile();
    acSave->setEnabled(!busy && Modified);
    acDataExport->setEnabled(!busy && fileExists);
    acGrid->setEnabled(!busy && !Page.isProtected);
    Beveiligd->setEnabled(!busy);
    EbKopRegel->setReadOnly(Page.isProtected);
}

bool TfPrintPage::acDataExportExecute(bool userAsked)
{
    if (userAsked)
        AskSaveChanges();
    const QString csv = ExportPathFor(PageFile);
    if (!WriteExportFile(csv, BuildExportData(Page, cv::DecimalSeparator()))) {
        if (userAsked)
            cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Cannot Create Data Export File!"), cv::Btn::Ok, 0,
                            QStringLiteral("Error"));
        return false;
    }
    if (userAsked) {
        const QString book = ExportWorkbookFor(csv);
        if (!book.isEmpty())
            cv::OpenDocument(book);
        else
            cv::ShowMessage(cv::MsgKind::Information, QStringLiteral("Data Export File saved!\n\n") + csv,
                            cv::Btn::Ok, 0, QStringLiteral("Information"));
    }
    return true;
}

void TfPrintPage::Timer1Timer()
{
    Timer1->stop();
    const FormulaEnv env = SystemFormulaEnv(VarTextLeft);
    const bool changed = RecalcFormulas(Page, env, [](FormulaError e, int c, int r) {
        cv::ShowMessage(cv::MsgKind::Error, FormulaErrorText(e), cv::Btn::Ok, 0, FormulaErrorCaption(c, r));
    });
    if (changed)
        PGrid->update();
    Timer1->start();
}
