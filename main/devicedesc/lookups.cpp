/*
 * Finds and counts descriptions, pages and items in circular lists, and reads entries of text
 * chains that end at a null Next. The ring walks handle an empty ring first and compare with the
 * head only after a step, since the head is both start and end. The find functions and TextAt
 * return pointers to the nodes themselves, not copies.
 */
#include "main/devicedesc/lookups.h"

TAfd *FindAfd(uint8_t deptNr, uint8_t subDeptNr)
{
    TAfd *head = GetAfdList();
    TAfd *a = head;
    if (!a)
        return nullptr;
    do {
        if (a->DeptNr == deptNr && a->SubDeptNr == subDeptNr)
            return a;
        a = a->Next;
    } while (a != head);
    return nullptr;
}

TPagE *FindPageNr(TAfd *afd, int pageNr)
{
    TPagE *first = afd ? afd->Pages : nullptr;
    // A null description and an empty ring both leave first null, so the loop is not entered.
    for (TPagE *p = first; p;) {
        if (p->PageNr == pageNr)
            return p;
        p = p->Next;
        if (p == first)
            break;
    }
    return nullptr;
}

TData *FindItemCode(TPagE *page, int code)
{
    TData *first = page ? page->Items : nullptr;
    for (TData *d = first; d;) {
        if (d->Code == code)
            return d;
        d = d->Next;
        if (d == first)
            break;
    }
    return nullptr;
}

cv::TTranslateOptions GetDataOptions(const TAfd *afd, uint8_t pageNr, uint8_t code)
{
    if (!afd || !afd->Pages)
        return {};
    const TPagE *p = afd->Pages;
    do {
        if (p->PageNr == pageNr) {
            const TData *d = p->Items;
            if (!d)
                return {};
            do {
                if (d->Code == code)
                    return d->TransOpts;
                d = d->Next;
            } while (d != p->Items);
            // The first page with the number decides; a later page with the same number is not
            // tried.
            return {};
        }
        p = p->Next;
    } while (p != afd->Pages);
    return {};
}

int PageCount(const TAfd *afd)
{
    if (!afd || !afd->Pages)
        return 0;
    int n = 0;
    const TPagE *p = afd->Pages;
    do {
        ++n;
        p = p->Next;
    } while (p != afd->Pages);
    return n;
}

int AfdCount()
{
    const TAfd *head = GetAfdList();
    if (!head)
        return 0;
    int n = 0;
    const TAfd *a = head;
    do {
        ++n;
        a = a->Next;
    } while (a != head);
    return n;
}

int SameNamePageCount(const TAfd *afd, const TPagE *page)
{
    if (!afd || !page)
        return 0;
    // Names are counted over the whole global ring, so the description itself counts when it is in
    // there. Three descriptions of one name and two equal pages give 6.
    int names = 0;
    const TAfd *head = GetAfdList();
    if (const TAfd *a = head) {
        do {
            if (a->ShortName == afd->ShortName)
                ++names;
            a = a->Next;
        } while (a != head);
    }
    int equal = 0;
    const TPagE *p = page;
    do {
        ++equal;
        p = p->NextEqual;
    } while (p && p != page);
    // A page whose NextEqual is null counts as one.
    return names * equal;
}

TText *TextAt(TText *first, int index)
{
    TText *t = first;
    if (!t)
        return nullptr;
    // An index past the end stops at the last entry, so 5 in a chain of three gives the third; a
    // negative index gives the first.
    for (int i = 0; i < index && t->Next; ++i)
        t = t->Next;
    return t;
}

QStringView TextViewAt(TText *first, int index)
{
    const TText *t = TextAt(first, index);
    if (!t || !t->Text)
        return {};
    // Characters count from 1. The view points into the stored text and takes its length from
    // there, not from a terminator.
    return QStringView(t->Text->At(1), t->Text->Length());
}

WSmallString TextAtString(TText *first, int index)
{
    // A kept text holds only its own characters: copied by its length.
    return WideToWSmall(TextViewAt(first, index));
}
