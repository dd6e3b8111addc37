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

// The message text of a code, without the "Exit Corvalin?" question; built of
// the numbered resource strings 49940..49991 in the active language.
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
    // A description file exists but cannot be read: its department goes on
    // without pages. Only said; the set-up is not cancelled.
    virtual void ShowUnreadableDescription(const WSmallString & /*path*/) {}
};

// The standard form, through the message service: a warning asks "Exit
// Corvalin?" (Yes/No, caption "Warning"), an error shows a stop box (caption
// "Error"); an error, or Yes to a warning, cancels the session set-up.
class TranslateErrorBoxes : public DescriptionMessages {
public:
    explicit TranslateErrorBoxes(std::function<void()> cancelSetup);

    bool ShowTranslateError(uint8_t code, const WSmallString &path, const WSmallString &token, int line,
                            int column) override;
    // A warning box (caption "Warning", OK) with the file line and "Error by
    // accessing file.", and that the department goes on without its pages.
    void ShowUnreadableDescription(const WSmallString &path) override;

private:
    std::function<void()> cancelSetup_;
};
