#pragma once
// What the main window uses of the graph-definition list. The graphs
// subsystem owns the list; an adapter over its functions is installed at
// start. The default has no definitions.

#include "main/graphs/graphdata.h"
#include "main/graphs/regstore.h"

#include <QString>

class TGraphListAccess {
public:
    virtual ~TGraphListAccess() = default;
    // First node in list order, or null.
    virtual TGraphNode *First() { return nullptr; }
    // First node whose Id equals the key, or null.
    virtual TGraphNode *Find(int32_t id)
    {
        for (TGraphNode *n = First(); n; n = n->Next)
            if (n->Data && n->Data->Id == id)
                return n;
        return nullptr;
    }
    bool Empty() { return First() == nullptr; }
    // The node's registration table (at tablePath) is there to store into;
    // the program's list makes one that is missing.
    virtual bool TableReady(TGraphNode &node, const QString &tablePath)
    {
        (void)node;
        return cv::RegTable::exists(tablePath);
    }
    // Where "Graphics.def" lies (the database folder + "Graphics.def").
    virtual void SetDefinitionsFile(const QString &path) { (void)path; }
    // Writes "Graphics.def", keeping the list (before the viewer starts).
    virtual void Save() {}
    // Writes "Graphics.def" and frees the list (at exit).
    virtual void SaveAndFree() {}
};

// The program's one graph-definition list.
class TProgramGraphList : public TGraphListAccess {
public:
    TGraphNode *First() override;
    TGraphNode *Find(int32_t id) override;
    bool TableReady(TGraphNode &node, const QString &tablePath) override;
    void SetDefinitionsFile(const QString &path) override;
    void Save() override;
    void SaveAndFree() override;
};
