#pragma once
// Applies the localizer's texts to forms. A form registers itself once (in
// its constructor, after its controls exist); every later language switch
// retranslates all registered forms that are still open. The texts as
// designed are kept on each object, so switching back to English restores them.

#include <QObject>

class QMenu;
class QWidget;

namespace cv {

// Translates form (its objectName names the section of the language file)
// and all its named children now and after every switch.
void LocalizeForm(QWidget *form);
// Translates once, without registering.
void TranslateForm(QWidget *form);

// Fills menu with one checkable item per available language (the current one
// ticked); choosing one switches the localizer.
void FillLanguageMenu(QMenu *menu);

// Emits languageChanged after the forms were retranslated, so forms can
// refresh texts they built from LoadStr.
class LocalizerNotifier : public QObject {
    Q_OBJECT
public:
    static LocalizerNotifier &instance();
Q_SIGNALS:
    void languageChanged(int languageId);

private:
    LocalizerNotifier();
};

} // namespace cv
