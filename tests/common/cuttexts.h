#pragma once
// The texts of a window that do not fit where they are shown: labels,
// buttons, check boxes, lists, group titles and tab captions that the
// layout cut.
// Lays the window out first; returns one "objectName: text" per cut text.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

namespace cvtest {

inline QStringList TextsCutOff(QWidget *window)
{
    window->ensurePolished();
    QApplication::processEvents();
    QStringList cut;
    auto report = [&cut](const QWidget *w, const QString &text) {
        cut << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName()) +
                   QStringLiteral(": ") + text;
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().isEmpty() || l->wordWrap() || l->textFormat() == Qt::RichText ||
                l->text().contains(QLatin1Char('<')))
                continue;
            const QRect space = l->contentsRect();
            for (const QString &line : l->text().split(QLatin1Char('\n'))) {
                QString shown = line;
                shown.remove(QLatin1Char('&'));
                if (l->fontMetrics().horizontalAdvance(shown) > space.width() + 1) {
                    report(l, l->text());
                    break;
                }
            }
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (b->text().isEmpty())
                continue;
            // A tool button shows its text alone; others need their margins.
            QString text = b->text();
            text.remove(QLatin1Char('&'));
            const bool cutOff = qobject_cast<QToolButton *>(b)
                                    ? b->fontMetrics().horizontalAdvance(text) + 2 > b->width()
                                    : b->sizeHint().width() > b->width() + 1;
            if (cutOff)
                report(b, b->text());
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            // A list's longest entry, as the box shows it when chosen.
            if (c->count() > 0 && !c->isEditable() && c->sizeHint().width() > c->width() + 1)
                report(c, c->itemText(c->count() - 1));
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            QString title = g->title();
            title.remove(QLatin1Char('&'));
            if (!title.isEmpty() && g->fontMetrics().horizontalAdvance(title) + 12 > g->width())
                report(g, g->title());
        } else if (auto *t = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < t->count(); ++i) {
                if (!t->isTabVisible(i))
                    continue;
                QString text = t->tabText(i);
                text.remove(QLatin1Char('&'));
                if (t->tabRect(i).width() < t->fontMetrics().horizontalAdvance(text) + 8 ||
                    t->tabRect(i).right() > t->width())
                    report(t, t->tabText(i));
            }
        }
    }
    return cut;
}

} // namespace cvtest
