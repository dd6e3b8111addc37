/*
 * Lets the user pick three language codes from one constant table and writes each pick straight
 * into the caller's array. RunAdfLanguagesDialog builds a TfAdfLang on that array; at show each
 * list is set from its code, and a choice goes through ListChanged back into the code. List rows
 * and table indexes are the same numbers, which is what lets AdfLanguageIndex and AdfLanguageCode
 * translate between them.
 */
#include "main/shell/adflang.h"

#include "platform/ui/localizerui.h"

#include <QComboBox>
#include <QLabel>

namespace {
struct LanguageEntry {
    const char16_t *name;
    const char16_t *code;
};
// The order here is the order in the lists. Surplus entries do not compile, but missing ones would
// leave null texts at the end, so AdfLanguageCount must change together with the table.
constexpr LanguageEntry kLanguages[AdfLanguageCount] = {
    {u"", u""},         {u"Dutch", u"NL"},    {u"German", u"DU"},   {u"English", u"GB"},   {u"Polish", u"PL"},
    {u"French", u"FR"}, {u"Spanish", u"ES"},  {u"Danish", u"DK"},   {u"Finnish", u"FI"},   {u"Slovak", u"SK"},
    {u"Russian", u"RU"}, {u"Serbian", u"SR"}, {u"Hungarian", u"HU"}, {u"Italian", u"IT"}, {u"Turkish", u"TR"},
    {u"Chinese", u"CH"}, {u"US-English", u"US"},
};
} // namespace

QString AdfLanguageName(int index)
{
    return index >= 0 && index < AdfLanguageCount ? QString::fromUtf16(kLanguages[index].name) : QString();
}

QString AdfLanguageCode(int index)
{
    return index >= 0 && index < AdfLanguageCount ? QString::fromUtf16(kLanguages[index].code) : QString();
}

int AdfLanguageIndex(const QString &code)
{
    for (int i = 1; i < AdfLanguageCount; ++i)
        if (code == QString::fromUtf16(kLanguages[i].code))
            return i;
    return 0;
}

// codes is kept as a reference, so the caller's array must outlive the dialog.
TfAdfLang::TfAdfLang(QString (&codes)[3], QWidget *parent) : QDialog(parent), codes_(codes)
{
    setObjectName(QStringLiteral("fAdfLang"));
    setWindowTitle(QStringLiteral("Application Languages"));
    setFixedSize(313, 145);
    const char *labelNames[3] = {"lbLang0", "lbLang1", "lbLang2"};
    const char *labelTexts[3] = {"Preferred language:", "Alternative language 1:", "Alternative language 2:"};
    const char *listNames[3] = {"cbLang0", "cbLang1", "cbLang2"};
    // The addresses of the member pointers let one loop create and store all six controls.
    QLabel **labels[3] = {&lbLang0, &lbLang1, &lbLang2};
    QComboBox **lists[3] = {&cbLang0, &cbLang1, &cbLang2};
    // Rows are 28 pixels apart: the labels start at 12, 40 and 68, the lists at 8, 36 and 64.
    for (int k = 0; k < 3; ++k) {
        QLabel *l = new QLabel(QString::fromUtf8(labelTexts[k]), this);
        l->setObjectName(QLatin1StringView(labelNames[k]));
        l->setGeometry(8, 12 + 28 * k, 137, 16);
        *labels[k] = l;
        auto *cb = new QComboBox(this);
        cb->setObjectName(QLatin1StringView(listNames[k]));
        for (int i = 0; i < AdfLanguageCount; ++i)
            cb->addItem(AdfLanguageName(i));
        cb->setGeometry(152, 8 + 28 * k, 153, 22);
        *lists[k] = cb;
        // Only the user's choice counts, not the selection made at show.
        connect(cb, &QComboBox::activated, this, [this, k] { ListChanged(k); });
    }
    lbRestart = new QLabel(QStringLiteral("New selected languages only active after restarting Corvalin!"), this);
    lbRestart->setObjectName(QStringLiteral("lbRestart"));
    lbRestart->setStyleSheet(QStringLiteral("color: red;"));
    lbRestart->setAlignment(Qt::AlignCenter);
    lbRestart->setWordWrap(true);
    lbRestart->setGeometry(8, 96, 297, 41);
    lbRestart->hide();
    cv::LocalizeForm(this);
}

QComboBox *TfAdfLang::List(int k) const
{
    return k == 0 ? cbLang0 : k == 1 ? cbLang1 : cbLang2;
}

void TfAdfLang::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    TntFormShow();
}

// A code that is not in the table shows as the empty choice, yet the stored code stays as it was
// until the user picks something in that list.
void TfAdfLang::TntFormShow()
{
    for (int k = 0; k < 3; ++k)
        List(k)->setCurrentIndex(AdfLanguageIndex(codes_[k]));
}

void TfAdfLang::cbLang0Change() { ListChanged(0); }
void TfAdfLang::cbLang1Change() { ListChanged(1); }
void TfAdfLang::cbLang2Change() { ListChanged(2); }

// Writes at once, so closing the dialog in whatever way does not take a choice back. Picking the
// entry that was already selected also shows the restart notice.
void TfAdfLang::ListChanged(int k)
{
    codes_[k] = AdfLanguageCode(List(k)->currentIndex());
    lbRestart->setVisible(true);
}

void RunAdfLanguagesDialog(QWidget *owner, QString (&codes)[3])
{
    TfAdfLang dialog(codes, owner);
    if (owner)
        dialog.move(owner->geometry().center() - dialog.rect().center());
    dialog.exec();
}
