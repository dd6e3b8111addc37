/*
 * Feeds list views from a graph's points, counts busy sections and converts between day fractions,
 * clock times and texts. RawListModel answers a view through rowCount() and data(), and the
 * spreadsheet export reads the same key(), value() and text(). Dates and times share one number:
 * the whole part is the day and the fraction the time of day, which TimeOfDay() and ToTime()
 * convert from and to QTime.
 */
#pragma once
// What the parts of the viewer's main window share: the rows model of the
// raw-data lists and small conversions. Not for use outside viewer/ui.

#include "viewer/ui/fmain.h"

#include "main/controls/customdatetimepicker.h"
#include "main/controls/fspinedit.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/localefmt.h"
#include "platform/localizer.h"
#include "platform/machinevalues.h"
#include "platform/msgservice.h"
#include "platform/process.h"
#include "platform/resstrings.h"
#include "platform/ui/localizerui.h"
#include "platform/ansi.h"
#include "platform/rtf.h"
#include "platform/wholefile.h"
#include "viewer/axisranges.h"
#include "viewer/spreadsheet.h"
#include "viewer/valuestexts.h"
#include "viewer/viewerstrings.h"
#include "viewer/ui/fdelay.h"
#include "viewer/ui/labelforms.h"
#include "viewer/ui/viewerchart.h"
#include "viewer/ui/viewerdialogs.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDialog>
#include <QKeySequence>
#include <QSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

// The rows of one raw-data list, read from the series' own points so a
// million rows cost no second copy.
class RawListModel : public QAbstractTableModel {
public:
    RawListModel(QCPGraph *g, bool filled, QObject *parent)
        : QAbstractTableModel(parent), graph_(g), filled_(filled)
    {
    }
    // Zero rows for a child index, an unfilled list or a deleted graph. key() and value() test
    // neither the graph nor the row, so callers must stay below this count.
    int rowCount(const QModelIndex &p = {}) const override
    {
        return p.isValid() || !filled_ || !graph_ ? 0 : graph_->data()->size();
    }
    int columnCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : 3; }
    double key(int row) const { return (graph_->data()->constBegin() + row)->key; }
    double value(int row) const { return (graph_->data()->constBegin() + row)->value; }
    // Date and time are two views of the one key; any column past 1 gives the value.
    QString text(int row, int col) const
    {
        switch (col) {
        case 0: return cv::FormatShortDate(key(row));
        case 1: return cv::FormatLongTime(key(row));
        default: return FormatG7(value(row));
        }
    }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (role != Qt::DisplayRole || !i.isValid())
            return {};
        return text(i.row(), i.column());
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(s, o, role);
        static const int ids[] = {vstr::ColDate, vstr::ColTime, vstr::ColValue};
        // Looked up on each call, so retitle() is enough to make views fetch the titles again.
        return cv::LoadStr(ids[s % 3]);
    }
    void retitle() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, 2); }
    void SetFilled(bool filled)
    {
        // A reset, because the row count jumps between zero and all points and views must drop
        // what they hold.
        beginResetModel();
        filled_ = filled;
        endResetModel();
    }

private:
    // Turns null by itself when the graph is destroyed, which rowCount() relies on.
    QPointer<QCPGraph> graph_;
    bool filled_;
};

// Marks the window busy for the life of a load, reload or close.
class TBusyScope {
public:
    // A count, not a flag: with a scope inside another, leaving the inner one goes from 2 to 1 and
    // the window stays busy.
    explicit TBusyScope(TfMain *m) : m_(m) { ++m_->busy_; }
    ~TBusyScope() { --m_->busy_; }
    // A copy would lower the count a second time without having raised it.
    TBusyScope(const TBusyScope &) = delete;
    TBusyScope &operator=(const TBusyScope &) = delete;

private:
    TfMain *m_;
};

namespace viewerui {
// Memo files beyond this size are read only up to it.
inline constexpr qint64 kMaxMemoBytes = 16 * 1024 * 1024;
inline QString LastConfig() { return QString::fromUtf16(kLastConfigName); }
inline double TimeOfDay(const QTime &t) { return t.msecsSinceStartOfDay() / cv::kMsPerDay; }
inline QTime ToTime(double fraction)
{
    // Drops whole days and the sign, so 2.75 gives 18:00 and -1.25 gives 06:00. The remainder
    // turns a fraction that rounds up to a full day into 00:00 instead of an invalid time.
    return QTime::fromMSecsSinceStartOfDay(int(std::llround(std::fabs(fraction - std::trunc(fraction)) * cv::kMsPerDay)) %
                                           int(cv::kMsPerDay));
}
inline QToolButton *toolButton(QWidget *parent, const char16_t *name, const QString &text, bool checkable)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromUtf16(name));
    b->setText(text);
    b->setCheckable(checkable);
    return b;
}
// The head line title of the printed pages.
inline QString PageTitle(const QString &configName)
{
    return cv::LoadStr(vstr::GraphicsPage) + QStringLiteral(" <") + configName + u'>';
}
} // namespace viewerui
