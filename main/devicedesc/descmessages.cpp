/*
 * Builds the text for a numbered message code and shows it in a box. MessageText joins pieces from
 * the string table: a line naming the file, then usually a lead-in, the token and a tail in which
 * LineColumn has put the position. ShowTranslateError chooses between question and stop box by
 * IsWarning, and runs the cancel callback before it returns true. ShowUnreadableDescription
 * borrows the file-access text but only informs, so it never reaches the callback.
 */
#include "main/devicedesc/descmessages.h"

#include "platform/msgservice.h"
#include "platform/resstrings.h"

#include <utility>

namespace {

// English texts; pieces that begin or end with a double quote keep it.
const cv::StringTableRegistrar kStrings{
    {49964, u"Translating file: \""},
    {49963, u"TXT-label \""},
    {49961, u"ARY-label \""},
    {49960, u"FRM-label \""},
    {49962, u"\" not used."},
    {49959, u"No language match found."},
    {49958, u"Error by accessing file."},
    {49957, u"Memory allocation error."},
    {49956, u"Invalid end of file."},
    {49955, u"Syntax error in line: %d:%d"},
    {49954, u"Label: \""},
    {49953, u"\" in line: %d:%d already exist."},
    {49952, u"\" in line %d:%d not found."},
    {49951, u"Option: \""},
    {49950, u"\" in line: %d:%d is unknown."},
    {49949, u"Pagenumber: \""},
    {49948, u"\" in line: %d:%d is invalid."},
    {49947, u"Codenumber: \""},
    {49946, u"Page: \""},
    {49945, u"\" in line: %d:%d not found."},
    {49944, u"\" in line: %d:%d is out of range."},
    {49943, u"\" in line: %d:%d is unexpected."},
    {49942, u"Internal error"},
    {49941, u"Undocumented error"},
    {49940, u"Warning"},
    {49991, u"Error"},
    {49968, u"Exit Corvalin?"},
};

// Replaces the first two "%d" by the line and the column.
QString LineColumn(QString fmt, int line, int column)
{
    // Each pass searches from the start again: the earlier "%d" is digits by then, so the next one
    // found is the column's. With 12 and 5, "in line: %d:%d" becomes "in line: 12:5".
    for (int v : {line, column}) {
        const qsizetype at = fmt.indexOf(u"%d");
        // A text with fewer placeholders is returned as far as it was filled.
        if (at < 0)
            break;
        fmt.replace(at, 2, QString::number(v));
    }
    return fmt;
}

} // namespace

QString adf::MessageText(uint8_t code, const QString &path, const QString &token, int line, int column)
{
    const auto R = [](int id) { return cv::LoadStr(id); };
    // The table piece already ends with the opening quote, so only the closing one is added here.
    QString s = R(49964) + path + u'"' + u'\n';
    switch (code) {
    case UnusedTextLabel: return s + R(49963) + token + R(49962);
    case UnusedArrayLabel: return s + R(49961) + token + R(49962);
    case UnusedFormatLabel: return s + R(49960) + token + R(49962);
    case NoLanguageMatch: return s + R(49959);
    case FileAccessError: return s + R(49958);
    case MemoryError: return s + R(49957);
    case InvalidEndOfFile: return s + R(49956);
    case SyntaxError: return s + LineColumn(R(49955), line, column);
    // Only the tail goes through LineColumn, so a "%d" inside the token stays as it is. Token Foo
    // at 12, 5 gives: Label: "Foo" in line: 12:5 already exist.
    case LabelExists: return s + R(49954) + token + LineColumn(R(49953), line, column);
    case LabelNotFound: return s + R(49954) + token + LineColumn(R(49952), line, column);
    case UnknownOption: return s + R(49951) + token + LineColumn(R(49950), line, column);
    case InvalidPageNumber: return s + R(49949) + token + LineColumn(R(49948), line, column);
    case InvalidCodeNumber: return s + R(49947) + token + LineColumn(R(49948), line, column);
    case PageNotFound: return s + R(49946) + token + LineColumn(R(49945), line, column);
    case OptionOutOfRange: return s + R(49951) + token + LineColumn(R(49944), line, column);
    // This message has no lead-in piece to bring the opening quote, so it is added by hand.
    case UnexpectedToken: return s + u'"' + token + LineColumn(R(49943), line, column);
    case InternalError: return s + R(49942);
    default: return s + R(49941);
    }
}

TranslateErrorBoxes::TranslateErrorBoxes(std::function<void()> cancelSetup) : cancelSetup_(std::move(cancelSetup)) {}

bool TranslateErrorBoxes::ShowTranslateError(uint8_t code, const WSmallString &path, const WSmallString &token,
                                             int line, int column)
{
    // Must come before the text is built, as MessageText would give code 0 the "Undocumented
    // error" text.
    if (code == adf::NoMessage)
        return false;
    const QString text = adf::MessageText(code, WSmallToWide(path), WSmallToWide(token), line, column);
    if (adf::IsWarning(code)) {
        // No is the default: an unattended run goes on after a warning.
        const int answer = cv::ShowMessage(cv::MsgKind::Warning, text + QStringLiteral("\n\n") + cv::LoadStr(49968),
                                           cv::Btn::Yes | cv::Btn::No, cv::Btn::No, cv::LoadStr(49940));
        if (answer != cv::Btn::Yes)
            return false;
    } else {
        cv::ShowMessage(cv::MsgKind::Error, text, cv::Btn::Ok, cv::Btn::Ok, cv::LoadStr(49991));
    }
    // Calling an empty std::function throws, so the callback is optional; the result is true with
    // or without it.
    if (cancelSetup_)
        cancelSetup_();
    return true;
}

void TranslateErrorBoxes::ShowUnreadableDescription(const WSmallString &path)
{
    const QString file = WSmallToWide(path);
    // Shown directly, because ShowTranslateError would treat FileAccessError as an error and
    // cancel the set-up. That text uses neither token nor position, so the zeros do not appear.
    cv::ShowMessage(cv::MsgKind::Warning,
                    adf::MessageText(adf::FileAccessError, file, file, 0, 0) +
                        QStringLiteral("\n\nThe department is shown without its pages."),
                    cv::Btn::Ok, cv::Btn::Ok, cv::LoadStr(49940));
}
