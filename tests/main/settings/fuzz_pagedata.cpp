// Reads arbitrary bytes as a page data file, writes the tree back and reads
// that again; the second reading must give the same file.
#include "main/settings/tree.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    CTree root;
    root.SetLevel(-1);
    CTree::LoadFromBytes(&root, bytes);
    const QByteArray saved = CTree::SaveToBytes(&root);
    CTree again;
    again.SetLevel(-1);
    CTree::LoadFromBytes(&again, saved);
    if (CTree::SaveToBytes(&again) != saved)
        std::abort();
    if (CTree *first = root.FirstChild())
        (void)FindNodeByKey(&root, QStringLiteral("x"), first->GetKey(), false);
    return 0;
}
