// Feeds arbitrary bytes to the description reader, going on after every
// warning, and walks what it built.
#include "main/devicedesc/adfparser.h"
#include "main/devicedesc/lookups.h"

#include <cstddef>
#include <cstdint>

namespace {

// Gives the description reader arbitrary bytes and then follows the links of the result, so that a
// broken ring shows as a hang and a bad pointer as a crash. GoOn answers the reader's messages,
// TAfd takes the result, and the walk visits pages, equal pages, items, formats and texts.
class GoOn : public DescriptionMessages {
public:
    bool ShowTranslateError(uint8_t code, const WSmallString &, const WSmallString &, int, int) override
    {
        // True stops the reading. Code 0 and warnings return false, so later parts of the input
        // are reached too.
        return !adf::IsWarning(code) && code != 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView file(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    GoOn messages;
    TAfd afd;
    ParseDescription(file, WideToWSmall(u"fuzz.adf8"), &afd, {QStringLiteral("GB"), QStringLiteral("nl"), {}},
                     messages);
    // Every ring must close and every list must end.
    unsigned sum = 0;
    // Pages stays null when the reading ends early, and a page may have no items, so both rings
    // are tested before a do loop enters them.
    if (TPagE *p = afd.Pages) {
        do {
            const TPagE *e = p;
            do {
                e = e->NextEqual;
            } while (e != p);
            if (TData *d = p->Items) {
                do {
                    for (const TForma *f = d->Formats; f; f = f->Next)
                        for (const TText *t = f->Texts; t; t = t->Next)
                            sum += t->Text ? t->Text->Length() : 0;
                    for (const TText *t = d->Texts; t; t = t->Next)
                        sum += t->Text ? t->Text->Length() : 0;
                    sum += GetDataOptions(&afd, p->PageNr, d->Code).toByte();
                    d = d->Next;
                } while (d != p->Items);
            }
            p = p->Next;
        } while (p != afd.Pages);
    }
    // libFuzzer expects 0 for a normal run, and the mask gives 0 for any sum.
    return static_cast<int>(sum & 0);
}
