#pragma once
// Reader of ".adf8" description files: UTF-8 text after a byte-order mark,
// sections "#TXT" (with language headers), "#ARY", "#FRM", "#DEP", then pages
// "#P" and their codes "#C".

#include "main/devicedesc/afd.h"
#include "main/devicedesc/descmessages.h"

#include <QByteArrayView>
#include <QString>
#include <array>

// The user's preferred text language and two alternatives ("GB", "NL", ...);
// an empty code chooses nothing.
using TLanguageCodes = std::array<QString, 3>;

// Longest line, in bytes before its line end.
constexpr int AdfMaxLineBytes = 254;

// Parses the whole file content into afd. What was read stays in afd also when
// the parse stops; problems go to messages. The parse runs to its end without
// letting other events in, so nothing sees a half-built description.
void ParseDescription(QByteArrayView file, const WSmallString &path, TAfd *afd, const TLanguageCodes &languages,
                      DescriptionMessages &messages);
