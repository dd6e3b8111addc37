#include "main/devicedesc/afd.h"

namespace {
TAfd *gAfdList = nullptr;
}

template <typename T> T *TAfdStore::Chunks<T>::Make()
{
    if (used_ == size_) {
        size_ = size_ == 0 ? 16 : (size_ < 64 ? size_ * 2 : size_);
        void *storage = ::operator new(sizeof(T) * static_cast<size_t>(size_), std::align_val_t(alignof(T)));
        std::unique_ptr<T, Release> chunk(static_cast<T *>(storage));
        chunks_.push_back(std::move(chunk));
        used_ = 0;
    }
    return new (chunks_.back().get() + used_++) T();
}

WSmallString *TAfdStore::NewString() { return &strings_.Make()->s; }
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
        delete a;
        a = next;
    }
    gAfdList = nullptr;
}
