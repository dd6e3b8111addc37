/*
 * Looks up the Caption, Hint and Items texts of a form and its named descendants and writes them
 * through the setter of each object's type. LocalizeForm marks and lists a form; it or
 * FillLanguageMenu, whichever runs first, builds the notifier, whose constructor hooks
 * retranslateAll into the localizer. On a switch, retranslateAll runs TranslateForm over the
 * listed forms still alive, then emits languageChanged. The first pass over an object stores its
 * designed texts as dynamic properties, which serve wherever a translation is missing.
 */
#include "platform/ui/localizerui.h"

#include "platform/localizer.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace {

// The list does not own the forms: a destroyed form leaves a null entry, which the next
// retranslateAll removes.
QList<QPointer<QWidget>> &forms()
{
    static QList<QPointer<QWidget>> list;
    return list;
}

// The designed text of a property, remembered the first time we touch it.
QVariant original(QObject *o, const char *prop, const QVariant &current)
{
    // One key per property, such as "_cvOrigCaption". An invalid variant means nothing is stored
    // yet; after that current is ignored, since it may already be a translation.
    const QByteArray key = QByteArray("_cvOrig") + prop;
    QVariant v = o->property(key.constData());
    if (!v.isValid()) {
        o->setProperty(key.constData(), current);
        v = current;
    }
    return v;
}

QString pick(const QString &translated, QObject *o, const char *prop, const QString &current)
{
    // Must run even when a translation exists, because the caller is about to overwrite the
    // designed text. Only a null translation falls back to it; an empty but non-null one is
    // applied as it is.
    const QString orig = original(o, prop, current).toString();
    return translated.isNull() ? orig : translated;
}

// Splits at each bar, while a backslash before a bar makes it literal: a\|b|c gives "a|b" and "c".
// Any other backslash is kept, and an empty text gives one empty item.
QStringList splitItems(const QString &text)
{
    QStringList out;
    QString cur;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size() && text[i + 1] == QLatin1Char('|')) {
            cur += QLatin1Char('|');
            ++i;
        } else if (text[i] == QLatin1Char('|')) {
            out << cur;
            cur.clear();
        } else {
            cur += text[i];
        }
    }
    out << cur;
    return out;
}

void applyCaption(QObject *o, const QString &t, bool isForm)
{
    // isForm makes a registered page take the Caption as its window title even while it is
    // embedded and so not a window.
    if (auto *w = qobject_cast<QWidget *>(o); w && (isForm || w->isWindow() || qobject_cast<QDockWidget *>(w)))
        w->setWindowTitle(pick(t, o, "Caption", w->windowTitle()));
    else if (auto *b = qobject_cast<QAbstractButton *>(o))
        b->setText(pick(t, o, "Caption", b->text()));
    else if (auto *l = qobject_cast<QLabel *>(o))
        l->setText(pick(t, o, "Caption", l->text()));
    else if (auto *g = qobject_cast<QGroupBox *>(o))
        g->setTitle(pick(t, o, "Caption", g->title()));
    else if (auto *m = qobject_cast<QMenu *>(o))
        m->setTitle(pick(t, o, "Caption", m->title()));
    else if (auto *a = qobject_cast<QAction *>(o))
        a->setText(pick(t, o, "Caption", a->text()));
}

void applyHint(QObject *o, const QString &t)
{
    if (auto *w = qobject_cast<QWidget *>(o))
        w->setToolTip(pick(t, o, "Hint", w->toolTip()));
    else if (auto *a = qobject_cast<QAction *>(o))
        a->setToolTip(pick(t, o, "Hint", a->toolTip()));
}

// Renames entries by position and never adds or removes one, so indexes held elsewhere stay valid.
// With three entries, the text A|B touches only the first two.
void applyItems(QObject *o, const QString &t)
{
    QStringList current;
    if (auto *c = qobject_cast<QComboBox *>(o)) {
        for (int i = 0; i < c->count(); ++i)
            current << c->itemText(i);
        const QStringList orig = original(o, "Items", current).toStringList();
        const QStringList items = t.isNull() ? orig : splitItems(t);
        for (int i = 0; i < c->count() && i < items.size(); ++i)
            c->setItemText(i, items[i]);
    } else if (auto *l = qobject_cast<QListWidget *>(o)) {
        for (int i = 0; i < l->count(); ++i)
            current << l->item(i)->text();
        const QStringList orig = original(o, "Items", current).toStringList();
        const QStringList items = t.isNull() ? orig : splitItems(t);
        for (int i = 0; i < l->count() && i < items.size(); ++i)
            l->item(i)->setText(items[i]);
    }
}

void translateObject(const QString &form, QObject *o, bool isForm)
{
    const cv::Localizer &loc = cv::Localizer::instance();
    // The form's own texts are looked up with an empty control name, those of a child under its
    // objectName.
    const QString control = isForm ? QString() : o->objectName();
    applyCaption(o, loc.translateProperty(form, control, QStringLiteral("Caption")), isForm);
    applyHint(o, loc.translateProperty(form, control, QStringLiteral("Hint")));
    applyItems(o, loc.translateProperty(form, control, QStringLiteral("Items")));
}

void retranslateAll()
{
    auto &list = forms();
    list.removeIf([](const QPointer<QWidget> &p) { return p.isNull(); });
    // Iterating a copy keeps the loop valid if a form is registered meanwhile; the null test below
    // skips a form destroyed during the loop.
    const auto copy = list;
    for (const QPointer<QWidget> &f : copy)
        if (f)
            cv::TranslateForm(f);
    Q_EMIT cv::LocalizerNotifier::instance().languageChanged(cv::Localizer::instance().currentLanguage());
}

} // namespace

cv::LocalizerNotifier::LocalizerNotifier() { Localizer::instance().addListener(retranslateAll); }

cv::LocalizerNotifier &cv::LocalizerNotifier::instance()
{
    static LocalizerNotifier n;
    return n;
}

void cv::TranslateForm(QWidget *form)
{
    if (!form)
        return;
    const QString name = form->objectName();
    translateObject(name, form, true);
    const QList<QObject *> children = form->findChildren<QObject *>();
    for (QObject *o : children) {
        // Without a name there is nothing to look up, and names starting with qt_ belong to Qt's
        // internal widgets.
        if (o->objectName().isEmpty() || o->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // A registered form inside this one (an MDI child) has its own section.
        if (o->property("_cvForm").toBool())
            continue;
        QObject *p = o->parent();
        bool inner = false;
        // Climbs from the object to the form. A marked ancestor on the way means the object
        // belongs to that inner form, whose section translates it; using this form's section could
        // give it the text of a control with the same name.
        for (; p && p != form; p = p->parent())
            inner = inner || p->property("_cvForm").toBool();
        if (!inner)
            translateObject(name, o, false);
    }
}

void cv::LocalizeForm(QWidget *form)
{
    if (!form)
        return;
    LocalizerNotifier::instance(); // hooks the switch
    form->setProperty("_cvForm", true);
    // A second call for the same form translates it again but adds no second entry.
    if (!forms().contains(form))
        forms().append(form);
    TranslateForm(form);
}

void cv::FillLanguageMenu(QMenu *menu)
{
    if (!menu)
        return;
    // Builds the notifier if no form has done so yet; without it a choice in this menu would not
    // reach retranslateAll.
    LocalizerNotifier::instance();
    menu->clear();
    qDeleteAll(menu->findChildren<QActionGroup *>(Qt::FindDirectChildrenOnly));
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    const auto langs = Localizer::instance().languages();
    for (const Localizer::Language &l : langs) {
        QAction *a = menu->addAction(l.name);
        a->setCheckable(true);
        a->setData(l.id);
        a->setChecked(l.id == Localizer::instance().currentLanguage());
        group->addAction(a);
        // The id is copied into the lambda because l refers into langs, which is gone by the time
        // an item is chosen.
        QObject::connect(a, &QAction::triggered, menu, [id = l.id] { Localizer::instance().setLanguage(id); });
    }
    QObject::connect(&LocalizerNotifier::instance(), &LocalizerNotifier::languageChanged, menu, [group](int id) {
        for (QAction *a : group->actions())
            a->setChecked(a->data().toInt() == id);
    });
}
