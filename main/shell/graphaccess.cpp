/*
 * Forwards the graph-definition calls to the functions of the graphs subsystem. The adapter holds
 * no state of its own, so every instance works on the same list.
 */
#include "main/shell/graphaccess.h"

#include "main/graphs/graphlist.h"

TGraphNode *TProgramGraphList::First()
{
    return GetGraphList();
}

TGraphNode *TProgramGraphList::Find(int32_t id)
{
    return FindGraphNode(id);
}

bool TProgramGraphList::TableReady(TGraphNode &node, const QString &tablePath)
{
    (void)tablePath; // the list's own folder: the same table
    return GraphList().EnsureGraphTable(node);
}

void TProgramGraphList::SetDefinitionsFile(const QString &path)
{
    SetGraphDefFile(path);
}

void TProgramGraphList::Save()
{
    SaveGraphDefinitions();
}

void TProgramGraphList::SaveAndFree()
{
    SaveGraphDefinitionsAndFree();
}
