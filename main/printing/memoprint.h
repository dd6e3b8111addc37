#pragma once
// TfMemoPrint: the print job of a text file (kind 3): the notes of a user
// page (rich text, ".rtf") or of a terminal window (plain text). The file's
// lines are printed in the header font with a heading on every page,
// letting window messages run after each line so that the job can be
// aborted between lines. Rich text prints as its plain text lines, each
// paragraph wrapped at the page's width as a rich-text control wraps it.

#include "main/printing/printmanager.h"

#include <QStringList>
#include <functional>

class TfMemoPrint : public TPagedPrintJob {
    Q_OBJECT
public:
    TfMemoPrint(TfPrintManager *owner, const QString &fileName, HWND *windowSlot);

    void Prepare() override;
    void PrintJob() override;
    void Close() override;

    // The close handler: while printing it only asks whether to abort.
    void TntFormClose();

    // The lines the job prints (those of the rich-text control for ".rtf",
    // else those of the plain memo).
    const QStringList &Lines() const { return RichText ? richLines_ : memoLines_; }
    QString FileName() const { return fileName_; }
    // Lines on a page: the room below the heading's two lines, in lines.
    static int LinesPerPage(int pageHeight, int lineHeight);
    // A paragraph broken into lines no wider than width (as measured): at
    // blanks where it can, inside a word that alone is too wide. Blanks at
    // a break stay at the end of the line they follow; nothing is dropped.
    static QStringList WrapParagraph(const QString &paragraph, int width,
                                     const std::function<int(const QString &)> &measure);

    bool RichText = false;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString fileName_;
    QStringList memoLines_, richLines_;
};

// A plain text file's lines as a memo loads them: UTF-16 or UTF-8 after a
// byte-order mark, else Windows-1252; CR LF, LF or CR end a line.
QStringList LoadTextLines(const QByteArray &bytes);
