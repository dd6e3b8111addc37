#pragma once
// The suite's own logo and program icons, painted from a few shapes so that
// every size is sharp and no picture file has to be found at run time.
//
// Every program sets its icon once at start (`SetProgramIcon`): each window
// then shows it. `SuiteLogo` is the picture for splash and about boxes.
// The icons installed for the desktop are written by the program
// `cv_icons` from the same painting.

#include <QIcon>
#include <QPixmap>

class QPainter;
class QRectF;

namespace cv {

enum class SuiteProgram { Corvalin, Graph, Config, ServerLink, Start };

// Paints the icon of `program` into `area` (a square works best).
void PaintProgramIcon(QPainter &p, const QRectF &area, SuiteProgram program);
// The icon at the usual sizes (16 to 256 pixels).
QIcon ProgramIcon(SuiteProgram program);
// The suite's logo (Corvalin's icon) as a square picture of `size` pixels.
QPixmap SuiteLogo(int size);
// The application's window icon, which every window of the program takes.
void SetProgramIcon(SuiteProgram program);

} // namespace cv
