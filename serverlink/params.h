#pragma once
// Command-line switches: an argument "begins with" a switch when its first
// characters equal the switch without regard to case; the value is the rest.
// Argument 0 is the program itself and is never looked at.

#include <QString>
#include <QStringList>

namespace cv::slink {

class ParamList {
public:
    ParamList() = default;
    explicit ParamList(QStringList args) : args_(std::move(args)) {}

    // Index (from 1) of the first argument that begins with the switch; 0 when none.
    int FindParam(QStringView sw) const;
    // The rest of that argument behind the switch; empty when there is none.
    QString ParamValue(QStringView sw) const;
    bool ParamPresent(QStringView sw) const { return FindParam(sw) != 0; }
    // The argument found is the switch itself (apart from case).
    bool ParamIsExact(QStringView sw) const;
    const QStringList &args() const { return args_; }

private:
    QStringList args_;
};

} // namespace cv::slink
