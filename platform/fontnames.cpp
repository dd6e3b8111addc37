#include "platform/fontnames.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace {

struct Mapping {
    const char *family;
    const char *kind; // generic family fontconfig resolves to an installed face
};

constexpr Mapping kMappings[] = {
    {"Microsoft Sans Serif", "DejaVu Sans"}, {"MS Sans Serif", "DejaVu Sans"}, {"MS Shell Dlg", "DejaVu Sans"},
    {"MS Shell Dlg 2", "DejaVu Sans"},       {"Tahoma", "DejaVu Sans"},        {"Arial", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},              {"Segoe UI", "DejaVu Sans"},      {"Courier New", "DejaVu Sans Mono"},
    {"Courier", "DejaVu Sans Mono"},         {"Times New Roman", "DejaVu Serif"},
};

} // namespace

void cv::InstallFontSubstitutes()
{
    for (const Mapping &m : kMappings) {
        const QString family = QString::fromLatin1(m.family);
        // A family that already has substitutes keeps them, so a second call adds nothing.
        if (!QFont::substitutes(family).isEmpty())
            continue;
        // The fallbacks after the first keep the mapping useful where the
        // DejaVu fonts are not installed.
        const QString kind = QString::fromLatin1(m.kind);
        // The ending picks the generic family: "DejaVu Sans Mono" gives Monospace, "DejaVu Serif"
        // gives Serif, and plain "DejaVu Sans" falls through to Sans Serif.
        const QString generic = kind.endsWith(QLatin1String("Mono"))    ? QStringLiteral("Monospace")
                                : kind.endsWith(QLatin1String("Serif")) ? QStringLiteral("Serif")
                                                                        : QStringLiteral("Sans Serif");
        QFont::insertSubstitutions(family, {kind, generic});
    }
}

bool cv::FontFamilyInstalled(const QString &family)
{
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(family, Qt::CaseInsensitive))
        return true;
    // A substitute counts only if it is itself installed; being registered is not enough.
    for (const QString &s : QFont::substitutes(family))
        if (installed.contains(s, Qt::CaseInsensitive))
            return true;
    return false;
}
