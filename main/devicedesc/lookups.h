#pragma once
// Lookups over the loaded descriptions that many windows share. All walk
// rings from their head and stop when back at the head.

#include "main/devicedesc/afd.h"

#include <QStringView>

// The description with both numbers, or null.
TAfd *FindAfd(uint8_t deptNr, uint8_t subDeptNr);
// The page with that number in the description's page ring, or null (also
// for a null description).
TPagE *FindPageNr(TAfd *afd, int pageNr);
// The item with that code in the page's item ring, or null.
TData *FindItemCode(TPagE *page, int code);
// Options of the item with that code on the page with that number; the empty
// set when the description (may be null), the page or the item is absent.
cv::TTranslateOptions GetDataOptions(const TAfd *afd, uint8_t pageNr, uint8_t code);
// Pages in the description's page ring (0 when it has none).
int PageCount(const TAfd *afd);
// Descriptions in the global ring (0 when none is loaded).
int AfdCount();
// (descriptions whose ShortName equals this one's) x (pages in the page's
// ring of equal pages).
int SameNamePageCount(const TAfd *afd, const TPagE *page);
// The entry reached by following Next index times, or the last entry when
// the array ends first; null for an empty array.
TText *TextAt(TText *first, int index);
// The text of that entry, or an empty text.
WSmallString TextAtString(TText *first, int index);
// The same as a view of the kept characters (valid while the description
// is loaded); empty for an empty array or an entry without a text.
QStringView TextViewAt(TText *first, int index);
