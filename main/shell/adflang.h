#pragma once
// The application languages dialog TfAdfLang ("Application Languages"): the
// preferred language of the device-description texts and two alternatives,
// chosen from a fixed table of two-letter codes. Every choice is stored at
// once in the main window's LanguageCode; descriptions are read at the
// session set-up, so a change takes effect at the next start, which the
// dialog says.

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;

// The language table: 17 entries, entry 0 the empty choice.
constexpr int AdfLanguageCount = 17;
// Text shown in the lists ("Dutch", ...; entry 0 empty).
QString AdfLanguageName(int index);
// Code stored ("NL", ...); empty for entry 0 and any index outside the table.
QString AdfLanguageCode(int index);
// The first entry from 1 on whose code equals code exactly (letter case
// included); 0 when none does.
int AdfLanguageIndex(const QString &code);

class TfAdfLang : public QDialog {
    Q_OBJECT
public:
    // codes: the main window's three codes, written on every change.
    TfAdfLang(QString (&codes)[3], QWidget *parent = nullptr);

    QLabel *lbLang0 = nullptr, *lbLang1 = nullptr, *lbLang2 = nullptr;
    QComboBox *cbLang0 = nullptr, *cbLang1 = nullptr, *cbLang2 = nullptr;
    QLabel *lbRestart = nullptr;

    void TntFormShow();
    void cbLang0Change();
    void cbLang1Change();
    void cbLang2Change();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ListChanged(int k);
    QComboBox *List(int k) const;
    QString (&codes_)[3];
};

// Creates the dialog, shows it modally centred on owner and frees it.
void RunAdfLanguagesDialog(QWidget *owner, QString (&codes)[3]);
