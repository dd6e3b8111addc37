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
