#pragma once
// Test helpers: a message sink that records what would be shown, and file
// builders for inline descriptions.

#include "main/devicedesc/adfparser.h"
#include "main/devicedesc/descmessages.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct ShownMessage {
    int code;
    QString token;
    int line;
    int column;
};

class RecordingMessages : public DescriptionMessages {
public:
    // Answer to warnings: true = Yes (leave), false = No (go on).
    bool answerYes = false;
    std::vector<ShownMessage> shown;
    std::vector<QString> paths;

    bool ShowTranslateError(uint8_t code, const WSmallString &path, const WSmallString &token, int line,
                            int column) override
    {
        if (code == 0)
            return false;
        shown.push_back({code, WSmallToWide(token), line, column});
        paths.push_back(WSmallToWide(path));
        return adf::IsWarning(code) ? answerYes : true;
    }
    std::vector<QString> unreadable; // files said to be unreadable
    void ShowUnreadableDescription(const WSmallString &path) override { unreadable.push_back(WSmallToWide(path)); }
};

// The file bytes: byte-order mark, then the text as UTF-8.
inline QByteArray AdfBytes(const char *utf8) { return QByteArray("\xEF\xBB\xBF") + QByteArray(utf8); }
