/*
 * Hands out a description's records and texts from growing chunks, and links the loaded
 * descriptions into one circular list. Objects are never given back singly: they last until their
 * store goes. The list functions share one head pointer, whose Prev is the last description, so a
 * search ends when it comes round to the head again.
 */
#include "main/devicedesc/afd.h"

#include <algorithm>
#include <cstring>

namespace {
TAfd *gAfdList = nullptr;
}

namespace {
constexpr int kMaxChunkObjects = 4096;
constexpr size_t kFirstTextChunk = 2048;     // elements
constexpr size_t kMaxTextChunk = 256 * 1024; // elements
constexpr size_t kTextSlack = sizeof(WSmallString) / sizeof(char16_t);
} // namespace

template <typename T> T *TAfdStore::Chunks<T>::Make()
{
    // Also true on the first call, when both are 0. Chunks then hold 16, 32, 64 objects and so on
    // up to 4096.
    if (used_ == size_) {
        size_ = size_ == 0 ? 16 : std::min(size_ * 2, kMaxChunkObjects);
        void *storage = ::operator new(sizeof(T) * static_cast<size_t>(size_), std::align_val_t(alignof(T)));
        std::unique_ptr<T, Release> chunk(static_cast<T *>(storage));
        chunks_.push_back(std::move(chunk));
        used_ = 0;
    }
    return new (chunks_.back().get() + used_++) T();
}

void TAfdStore::TextArena::Grow(size_t n)
{
    // The unused tail of the old chunk is abandoned, so a text never spans two chunks. size_
    // leaves out the slack, which keeps Take from handing it out.
    size_ = chunks_.empty() ? kFirstTextChunk : std::min(size_ * 2, kMaxTextChunk);
    size_ = std::max(size_, n);
    chunks_.push_back(std::make_unique_for_overwrite<char16_t[]>(size_ + kTextSlack));
    chunk_ = chunks_.back().get();
    used_ = 0;
}

WSmallString *TAfdStore::NewString() { return strings_.Make(); }

WSmallString *TAfdStore::KeepText(const char16_t *chars, int n, int readable)
{
    n = std::clamp(n, 0, WSmallString::Capacity);
    char16_t *el = kept_.Take(n + 1);
    el[0] = char16_t(n);
    // The usual short text is copied in one fixed-size block: the slack
    // behind the text takes the rest, which the next text writes over.
    constexpr int ShortCopy = 32;
    // With n = 5, six elements are taken but 32 characters copied; the next text starts right
    // after the fifth. The readable test keeps the copy from reading past the source.
    if (n > 0 && n <= ShortCopy && readable >= ShortCopy)
        std::memcpy(el + 1, chars, ShortCopy * sizeof(char16_t));
    else if (n > 0)
        std::memcpy(el + 1, chars, size_t(n) * sizeof(char16_t));
    // The text is read through its length and characters only.
    return reinterpret_cast<WSmallString *>(el);
}
TText *TAfdStore::NewText() { return texts_.Make(); }
TForma *TAfdStore::NewForma() { return formas_.Make(); }
TPagE *TAfdStore::NewPage() { return pages_.Make(); }
TData *TAfdStore::NewItem() { return items_.Make(); }

TAfd::TAfd() { ShortName = WideToWSmall(u"Untitled"); }

TAfd *GetAfdList() { return gAfdList; }

bool AfdExists(uint8_t deptNr, uint8_t subDeptNr)
{
    TAfd *a = gAfdList;
    if (!a)
        return false;
    do {
        if (a->DeptNr == deptNr && a->SubDeptNr == subDeptNr)
            return true;
        a = a->Next;
    } while (a != gAfdList);
    return false;
}

TAfd *FindAfdByName(WSmallString name, bool full)
{
    TAfd *a = gAfdList;
    if (!a)
        return nullptr;
    do {
        if ((full ? a->FullName : a->ShortName) == name)
            return a;
        a = a->Next;
    } while (a != gAfdList);
    return nullptr;
}

void AppendAfd(TAfd *afd)
{
    if (!gAfdList) {
        // A lone description is its own neighbour, which the do-while searches rely on.
        afd->Next = afd->Prev = afd;
        gAfdList = afd;
        return;
    }
    TAfd *last = gAfdList->Prev;
    afd->Next = gAfdList;
    afd->Prev = last;
    last->Next = afd;
    gAfdList->Prev = afd;
}

void FreeAfdList()
{
    TAfd *a = gAfdList;
    if (!a)
        return;
    a->Prev->Next = nullptr; // break the ring so the walk ends
    while (a) {
        TAfd *next = a->Next;
        // Drops this department's share of the store; the last share frees the pages.
        delete a;
        a = next;
    }
    gAfdList = nullptr;
}
