#include "main/userpages/ui/printdialogs.h"

#include <QFileDialog>
#include <QFileInfo>

QString AskUserPageSaveName(QWidget *parent, const QString &title, const QString &file, const QString &folder)
{
    QFileDialog dlg(parent, title, folder, QStringLiteral("UserPage Files (*.upf)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("upf"));
    dlg.selectFile(QFileInfo(file).fileName());
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
}
