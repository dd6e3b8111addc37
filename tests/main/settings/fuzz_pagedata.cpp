// Reads arbitrary bytes as a page data file and writes the tree back, twice
// more. Records without key and name are not written, which moves their
// children up once; from then on a round trip must give the same file.
#include "main/settings/tree.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    CTree root;
    root.SetLevel(-1);
    CTree::LoadFromBytes(&root, bytes);
    QByteArray saved = CTree::SaveToBytes(&root);
    for (int round = 0; round < 2; ++round) {
        CTree again;
        again.SetLevel(-1);
        CTree::LoadFromBytes(&again, saved);
        saved = CTree::SaveToBytes(&again);
    }
    CTree last;
    last.SetLevel(-1);
    CTree::LoadFromBytes(&last, saved);
    if (CTree::SaveToBytes(&last) != saved)
        std::abort();
    if (CTree *first = root.FirstChild())
        (void)FindNodeByKey(&root, QStringLiteral("x"), first->GetKey(), false);
    return 0;
}
