#pragma once
// User page files (".upf"): a header-less sequence of tagged records, each a
// tag byte and a block whose size the tag fixes, little-endian, written and
// read field by field. Decoding never touches a page: it gives the records
// and what was wrong, and ApplyUserPage puts them onto a page.

#include "main/userpages/pagemodel.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <variant>
#include <vector>

namespace upf {

enum Tag : uint8_t { TagSettings = 0, TagHeader = 1, TagRowHeights = 2, TagColWidths = 3, TagCell = 4, TagOldAddress = 5,
                     TagAddress = 6 };

constexpr int SettingsSize = 20;
constexpr int HeaderSize = 1308;
constexpr int SizesSize = 260;
constexpr int CellSize = 1084;
constexpr int OldAddressSize = 100;
constexpr int AddressSize = 1536;
constexpr int FontRecSize = 268;
constexpr int CellStatusSize = 548;
constexpr int FormulaRecSize = 264;
constexpr int SizesPerRecord = 64;

// Block size of a tag; -1 for a byte that is no tag.
int BlockSize(uint8_t tag);

struct SettingsRec {
    bool Protected = false;
    bool GridLines = false;
    int32_t Width = 0, Height = 0, Left = 0, Top = 0;
    bool operator==(const SettingsRec &) const = default;
};
struct AddressRec {
    QString To, Cc, Bcc;
    bool operator==(const AddressRec &) const = default;
};
struct OldAddressRec {
    QString To;
    bool operator==(const OldAddressRec &) const = default;
};
struct HeaderRec {
    TFontRec Font;
    uint8_t Alignment = 1;
    int32_t EditHeight = 0;
    QString Text;
    QString Background;
    int32_t CellLeft = 0, CellTop = 0;
    bool operator==(const HeaderRec &) const = default;
};
struct SizesRec {
    bool Rows = false;     // tag 2 rows, tag 3 columns
    uint8_t RawCount = 0;  // count byte as stored
    std::vector<int32_t> Sizes; // the first min(count, 64) sizes
    bool operator==(const SizesRec &) const = default;
};
struct CellRec {
    int32_t Row = 0, Column = 0;
    EdgeRect TextRect;
    QString Text;
    TCellStatus Status;
    bool operator==(const CellRec &) const = default;
};

using Record = std::variant<SettingsRec, HeaderRec, SizesRec, CellRec, OldAddressRec, AddressRec>;

struct DecodeResult {
    std::vector<Record> records;
    int strayBytes = 0;        // bytes that were no tag (skipped one by one)
    qsizetype firstStray = -1; // offset of the first of them
    bool truncated = false;    // the last record was cut short by the end of the file
};

DecodeResult Decode(const QByteArray &file);

// Field-by-field block codecs (the block without its tag byte).
void WriteFontRec(cv::LeWriter &w, const TFontRec &f);
TFontRec ReadFontRec(cv::LeReader &r);
void WriteCellStatus(cv::LeWriter &w, const TCellStatus &s);
TCellStatus ReadCellStatus(cv::LeReader &r);

// One record with its tag.
QByteArray EncodeRecord(const Record &rec);

// Whole file in the writer's order: settings, addresses, header, column
// widths, row heights, then the cells that have attributes, rows ascending.
// cell11 is where cell (1, 1) stood on screen (0, 0 when scrolled away).
QByteArray Encode(const UserPageModel &page, QPoint cell11);

// What loading needs of the program around the page.
struct LoadContext {
    uint8_t controllerModel = 0;
    uint16_t implementationNumber = 0;
    bool controllerKnown = false; // no connected controller: numbers stay
    // True when a graph definition with this line key has registration on.
    std::function<bool(int32_t lineKey)> registeredGraph;
};

struct ApplyResult {
    bool haveSettings = false;
    SettingsRec settings;        // last settings record (for the window bounds)
    int controllerCells = 0;     // controller-value cells read (waiting now)
    int droppedCells = 0;        // cell records outside the grid, left out
    bool backgroundMissing = false;
};

// Adapts a controller-value cell's department numbers to the connected
// controller's numbering.
void AdaptDepartments(TCellStatus &st, uint8_t model, uint16_t implementation);

// Puts decoded records onto a page that the caller has cleared, in file
// order, as loading a page does. Controller-value cells start waiting.
ApplyResult Apply(UserPageModel &page, const std::vector<Record> &records, const LoadContext &ctx,
                  const std::function<bool(const QString &)> &fileExists);

} // namespace upf
