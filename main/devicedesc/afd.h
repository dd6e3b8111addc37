#pragma once
// Loaded device descriptions: what a department's menu pages hold.
//
// The records are plain structures linked by raw pointers, as the terminal,
// the dialogs and the graph code walk them. Everything below a TAfd (pages,
// items, arrays, formats, texts) lives in a TAfdStore; departments that use
// the same description file share one store, so nothing below a TAfd is ever
// copied and every object is freed exactly once, with the last department
// that uses it.

#include "main/link/records.h"
#include "utils/shortstring.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

// One entry of an array: a null-terminated list in file order. The text is
// shared by every entry that names the same text label. A text the parser
// kept holds its length and its characters only (TAfdStore::KeepText): read
// it through Length(), At() or WSmallToWide (or TextView), never copy it whole.
struct TText {
    WSmallString *Text = nullptr;
    TText *Next = nullptr;
};

// One entry of a format: the texts of the array it names.
struct TForma {
    TText *Texts = nullptr;
    TForma *Next = nullptr;
};

// One data item (line) of a page.
struct TData {
    uint8_t Code = 0;
    TText *Texts = nullptr;
    TForma *Formats = nullptr;
    uint8_t ExtraRows = 0;
    cv::TTranslateOptions TransOpts;
    uint16_t At = 0;
    TData *Next = nullptr;
    TData *Prev = nullptr;
};

// One page. A page alone in its equal-page ring points to itself.
struct TPagE {
    uint8_t PageNr = 0;
    TText *Titles = nullptr;
    TText *SubTitles = nullptr;
    cv::TTranslateOptions TransOpts;
    bool UnlistedWarned = false;
    TData *Items = nullptr;
    TPagE *NextEqual = nullptr;
    TPagE *PrevEqual = nullptr;
    TPagE *Next = nullptr;
    TPagE *Prev = nullptr;
};

// Owner of the objects one description file produced. Objects are handed out
// from chunks, so their addresses never move.
class TAfdStore {
public:
    TAfdStore() = default;
    TAfdStore(const TAfdStore &) = delete;
    TAfdStore &operator=(const TAfdStore &) = delete;

    // The file the objects were read from (canonical path); departments
    // whose file is the same share one store.
    QString SourcePath;

    // A text of its own, full size, to be filled by the caller.
    WSmallString *NewString();
    // A copy of n characters (at most 255) that takes only its length and
    // characters: see TText. readable: the elements that may be read at
    // chars (at least n), so a short text is copied in one block.
    WSmallString *KeepText(const char16_t *chars, int n, int readable = 0);
    TText *NewText();
    TForma *NewForma();
    TPagE *NewPage();
    TData *NewItem();

private:
    template <typename T> class Chunks {
    public:
        T *Make();

    private:
        // The records need no destructor, so a chunk is plain storage and
        // each object is built when it is handed out: written once, not
        // cleared with its chunk first.
        static_assert(std::is_trivially_destructible_v<T>);
        struct Release {
            void operator()(T *p) const { ::operator delete(p, std::align_val_t(alignof(T))); }
        };
        // Chunks double from small to large, so a small description stays
        // small and a large one takes few allocations.
        std::vector<std::unique_ptr<T, Release>> chunks_;
        int size_ = 0;
        int used_ = 0;
    };
    // Kept texts, one after the other: the length element and the
    // characters. Each chunk ends in a whole short string's room of slack,
    // so a reader that looks at a text as a WSmallString stays inside it.
    class TextArena {
    public:
        // Room for elements, with a short string's room of slack behind it.
        char16_t *Take(int elements)
        {
            const size_t n = size_t(elements);
            if (used_ + n > size_)
                Grow(n);
            char16_t *p = chunk_ + used_;
            used_ += n;
            return p;
        }

    private:
        void Grow(size_t n);
        std::vector<std::unique_ptr<char16_t[]>> chunks_;
        char16_t *chunk_ = nullptr;
        size_t size_ = 0;
        size_t used_ = 0;
    };
    TextArena kept_;
    Chunks<WSmallString> strings_;
    Chunks<TText> texts_;
    Chunks<TForma> formas_;
    Chunks<TPagE> pages_;
    Chunks<TData> items_;
};

// One department's loaded description.
struct TAfd {
    TAfd();
    TAfd(const TAfd &) = delete;
    TAfd &operator=(const TAfd &) = delete;

    uint8_t DeptNr = 0;
    uint8_t SubDeptNr = 0;
    WSmallString ShortName;
    WSmallString FullName;
    WSmallString DeptName;
    TText *DeptTexts = nullptr;
    uint8_t StatusPage = 0;
    uint8_t StatusLine = 0;
    uint8_t ValueAlign = 0;
    TPagE *Pages = nullptr;
    TAfd *Next = nullptr;
    TAfd *Prev = nullptr;

    // Keeps the pages, items and texts alive; shared with every department
    // that took this description's pages.
    std::shared_ptr<TAfdStore> Store;
};

// Parse-time label records; they live only while one file is parsed. The
// label (upper case) points into the parser's own storage.
struct TTextlist {
    bool Used = false;
    std::string_view Label;
    WSmallString *Text = nullptr;
    TTextlist *Next = nullptr;
};

struct TArrayList {
    bool Used = false;
    std::string_view Label;
    TText *Texts = nullptr;
    TArrayList *Next = nullptr;
};

struct TFormList {
    bool Used = false;
    std::string_view Label;
    TForma *Formats = nullptr;
    TFormList *Next = nullptr;
};

// The global ring of loaded descriptions, in load order.
// Head of the ring (the description loaded first); null when none is loaded.
TAfd *GetAfdList();
// True when a description with both numbers is loaded.
bool AfdExists(uint8_t deptNr, uint8_t subDeptNr);
// First description whose FullName (full true) or ShortName (full false)
// equals the name exactly; null when none.
TAfd *FindAfdByName(WSmallString name, bool full);
// Links a new description in at the end of the ring; the ring owns it.
void AppendAfd(TAfd *afd);
// Frees every description (at program end, and between tests). Shared pages
// are freed with the last department that uses them.
void FreeAfdList();
