#pragma once
// Messages about description files: one routine shows every warning and
// error of the parser and the loader, by a numbered code.

#include "utils/shortstring.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace adf {

// Message codes; 1 to 4 are warnings, the rest errors.
constexpr uint8_t NoMessage = 0;
constexpr uint8_t UnusedTextLabel = 1;
constexpr uint8_t UnusedArrayLabel = 2;
constexpr uint8_t UnusedFormatLabel = 3;
constexpr uint8_t NoLanguageMatch = 4;
constexpr uint8_t FileAccessError = 5;
constexpr uint8_t MemoryError = 6;
constexpr uint8_t InvalidEndOfFile = 7;
constexpr uint8_t SyntaxError = 8;
constexpr uint8_t LabelExists = 9;
constexpr uint8_t LabelNotFound = 10;
constexpr uint8_t UnknownOption = 11;
constexpr uint8_t InvalidPageNumber = 12;
constexpr uint8_t InvalidCodeNumber = 13;
constexpr uint8_t PageNotFound = 14;
constexpr uint8_t OptionOutOfRange = 15;
constexpr uint8_t UnexpectedToken = 16;
constexpr uint8_t InternalError = 17;

constexpr bool IsWarning(uint8_t code) { return code >= 1 && code <= 4; }

// English texts of the numbered resource strings the messages are built of.
QString ResourceText(int id);
// Lets the program's string table translate them; null restores English.
void SetResourceLookup(std::function<QString(int id)> lookup);

// The message text of a code, without the "Exit Corvalin?" question.
QString MessageText(uint8_t code, const QString &path, const QString &token, int line, int column);

} // namespace adf

// Receives the parser's and the loader's messages. The session implements it
// (it owns the set-up that a message cancels); tests record.
class DescriptionMessages {
public:
    virtual ~DescriptionMessages() = default;
    // Shows the message of the code. True when the parse must stop: after
    // every error, and after Yes to a warning. Code 0 shows nothing.
    virtual bool ShowTranslateError(uint8_t code, const WSmallString &path, const WSmallString &token, int line,
                                    int column) = 0;
};

// The standard form: a warning asks "Exit Corvalin?" (Yes/No, caption
// "Warning"), an error shows a stop box (caption "Error"); an error, or Yes
// to a warning, cancels the session set-up.
class TranslateErrorBoxes : public DescriptionMessages {
public:
    // askWarning returns true for Yes.
    using AskWarning = std::function<bool(const QString &text, const QString &caption)>;
    using ShowError = std::function<void(const QString &text, const QString &caption)>;
    TranslateErrorBoxes(AskWarning askWarning, ShowError showError, std::function<void()> cancelSetup);

    bool ShowTranslateError(uint8_t code, const WSmallString &path, const WSmallString &token, int line,
                            int column) override;

private:
    AskWarning askWarning_;
    ShowError showError_;
    std::function<void()> cancelSetup_;
};
