/*
 * Draws the logo and builds three dialogs in code, with no form files behind them. Each
 * constructor gives its widgets a parent, so Qt deletes them with the dialog, and calls
 * LocalizeForm last, when every widget and text it may have to translate is in place. Results stay
 * in public members: the caller reads SelectedName or ebIniName once the dialog is accepted.
 * Nothing here loads or writes a configuration; the open dialog only asks ListConfigurations for
 * the names.
 */
#include "viewer/ui/viewerdialogs.h"

#include "platform/resstrings.h"
#include "platform/ui/localizerui.h"
#include "viewer/viewerconfig.h"
#include "viewer/viewerpaths.h"
#include "viewer/viewerstrings.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

QPixmap SuiteLogo(int size)
{
    // A rounded tile with a rising registration line over a grid: drawn
    // here, so the programs carry no picture files.
    QPixmap pm(size, size);
    // A new pixmap has undefined contents; the fill also keeps the corners outside the rounded
    // tile transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A margin of 4% on each side: at size 100 the tile runs from 4 to 96.
    const QRectF tile(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
    QLinearGradient bg(tile.topLeft(), tile.bottomRight());
    bg.setColorAt(0, QColor(0, 128, 128));
    bg.setColorAt(1, QColor(0, 70, 90));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(tile, size * 0.16, size * 0.16);
    // The width never drops below one pixel: size 100 gives 1.67, while size 30 would give 0.5 and
    // is raised to 1.
    p.setPen(QPen(QColor(255, 255, 255, 70), std::max(1.0, size / 60.0)));
    // Three lines at the quarters of the tile: at size 100 they lie at y = 27, 50 and 73.
    for (int i = 1; i < 4; ++i) {
        const double y = tile.top() + tile.height() * i / 4;
        p.drawLine(QPointF(tile.left() + size * 0.1, y), QPointF(tile.right() - size * 0.1, y));
    }
    QPainterPath line;
    // Fractions of the whole size, not of the tile. Pixel y grows downwards, so the fall from 0.72
    // to 0.2 is a line that rises.
    const double pts[][2] = {{0.14, 0.72}, {0.32, 0.58}, {0.46, 0.66}, {0.62, 0.36}, {0.76, 0.44}, {0.88, 0.2}};
    line.moveTo(pts[0][0] * size, pts[0][1] * size);
    for (const auto &pt : pts)
        line.lineTo(pt[0] * size, pt[1] * size);
    // Without this the tile's gradient would still be the brush, and drawPath would fill the area
    // between the line and its chord.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 200, 60), std::max(2.0, size / 16.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(line);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // The dot ends the line at its last point. Its diameter of size / 9 is wider than the line:
    // 11.1 against 6.25 pixels at size 100.
    p.drawEllipse(QPointF(pts[5][0] * size, pts[5][1] * size), size / 18.0, size / 18.0);
    return pm;
}

TfIniOpen::TfIniOpen(const QString &graphIniFolder, const QString &current, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fIniOpen"));
    setWindowTitle(QStringLiteral("Open Configuration"));
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Select a configuration file:"), this));
    ConfigBox = new QListWidget(this);
    ConfigBox->setObjectName(QStringLiteral("ConfigBox"));
    v->addWidget(ConfigBox);
    auto *buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    v->addWidget(buttons);
    const QStringList names = ListConfigurations(graphIniFolder);
    ConfigBox->addItems(names);
    // indexOf gives -1 for a name that is not listed, such as "_LastConfig", which
    // ListConfigurations leaves out; the first row is then selected. That row exists, as the list
    // has at least "Default".
    const qsizetype sel = names.indexOf(current);
    ConfigBox->setCurrentRow(sel >= 0 ? int(sel) : 0);
    // OK and a double click both go through btnOkClick instead of straight to accept, because the
    // name must be stored first. Cancel leaves SelectedName empty.
    connect(btnOk, &QPushButton::clicked, this, &TfIniOpen::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ConfigBox, &QListWidget::itemDoubleClicked, this, &TfIniOpen::btnOkClick);
    cv::LocalizeForm(this);
}

void TfIniOpen::btnOkClick()
{
    // With no current row the dialog stays open, so an accepted dialog has had a row to take its
    // name from.
    if (!ConfigBox->currentItem())
        return;
    SelectedName = ConfigBox->currentItem()->text();
    accept();
}

// OK accepts whatever was typed, even nothing. The caller takes the raw text from ebIniName;
// ConfigFileName is what trims it and makes a file name of it.
TfIniSave::TfIniSave(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fIniSave"));
    setWindowTitle(QStringLiteral("Save Configuration File"));
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Enter a name for the configuration file: "), this));
    ebIniName = new QLineEdit(this);
    ebIniName->setObjectName(QStringLiteral("ebIniName"));
    v->addWidget(ebIniName);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    cv::LocalizeForm(this);
}

TAboutBox::TAboutBox(const QString &appTitle, bool showInfo, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About CV_Graph"));
    setFixedSize(369, 214);
    auto *v = new QVBoxLayout(this);
    auto *upper = new QHBoxLayout;
    AboutLogo = new QLabel(this);
    AboutLogo->setObjectName(QStringLiteral("AboutLogo"));
    AboutLogo->setPixmap(SuiteLogo(100));
    AboutLogo->setFixedSize(100, 100);
    upper->addWidget(AboutLogo);
    auto *titles = new QVBoxLayout;
    upper->addLayout(titles, 1);
    v->addLayout(upper);
    // The title may end with the profile in brackets; AboutProductName cuts that off.
    ProductName = new QLabel(AboutProductName(appTitle), this);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    ProductName->setAlignment(Qt::AlignCenter);
    ProductName->setWordWrap(true);
    titles->addWidget(ProductName);
    Label1 = new QLabel(QStringLiteral("Build: ") + QString::fromUtf16(kViewerBuild), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    titles->addWidget(Label1);
    const QString teal = QStringLiteral("color: teal; font-weight: bold;");
    TntImage1 = new QLabel(this);
    TntImage1->setObjectName(QStringLiteral("TntImage1"));
    YearsLabel = new QLabel(QStringLiteral("Copyright ") + QString::fromUtf16(kViewerYears), this);
    YearsLabel->setObjectName(QStringLiteral("YearsLabel"));
    TntLabel3 = new QLabel(QStringLiteral("Verant Electronics"), this);
    TntLabel3->setObjectName(QStringLiteral("TntLabel3"));
    TntLabel5 = new QLabel(QStringLiteral("info@verant-electronics.example"), this);
    TntLabel5->setObjectName(QStringLiteral("TntLabel5"));
    for (QLabel *l : {YearsLabel, TntLabel3, TntLabel5}) {
        l->setStyleSheet(teal);
        v->addWidget(l);
    }
    v->addWidget(TntImage1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    // The short form hides labels instead of leaving them out, so the public pointers are valid in
    // both forms. TntLabel3 stays visible with another text, set before LocalizeForm runs.
    if (!showInfo) {
        YearsLabel->hide();
        TntImage1->hide();
        TntLabel3->setText(cv::LoadStr(vstr::ForInfo));
        TntLabel5->hide();
    }
    cv::LocalizeForm(this);
}
