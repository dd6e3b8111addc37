/*
 * Gives the viewer's texts fixed numbers, so code can refer to a text by id while the wording
 * stays with the registration function. An id added here also needs its text registered there.
 */
#pragma once
// Resource string ids of the graphics viewer; the English texts are
// registered by RegisterViewerStrings().

namespace vstr {
// Unscoped with int as its base, so an id such as vstr::Loading passes as a plain int without a
// cast.
enum : int {
    BothAxes = 45478, AxisTitle = 45477, BothGraphics = 45475,
    NewLabelProps = 43466, NoGraphicSelected = 46502, NoTextEntered = 44471, LabelExists = 44470,
    EnterNewLabel = 48553, EditLabelPrompt = 48555, DeleteLabelQ = 48552, DeleteLabelAt = 48551,
    // Write a value for every new id: one added after ColLabel without a value would become 48549,
    // equal to ColName, and still compile.
    ColNr = 48550, ColName = 48549, ColLabel = 48548, EditLabelItem = 47526,
    YesLocal = 49634, ForInfo = 49635, InvalidMax = 49637, InvalidMin = 49638, DeleteBtn = 49639,
    DeleteConfiguration = 49640, OtherExcel = 49641, CloseExcel = 49643, Warning = 49644,
    NoGraphDefs = 49645, Confirmation = 49648, OtherLocale = 49649, GraphicsPage = 49650,
    // In the X2/X1 pairs the X2 id is the lower by one, here 49654 and 49655.
    ViewerCaption = 49651, AlreadyActive = 49652, SelectX2Dir = 49654, SelectX1Dir = 49655,
    RemovingStructures = 49656, RemovingListBoxes = 49657, RemovingGraphs = 49658, SavingSettings = 49659,
    ActivatingGraphs = 49660, ReadingTables = 49661, PopulateX2 = 49662, PopulateX1 = 49663,
    ReadingDefX2 = 49664, ReadingDefX1 = 49665, ReadingIni = 49666, PopulateHeader = 49668,
    Loading = 49670, LastModified = 49671, ScalingRelative = 49674, No = 49675, Yes = 49676,
    Days = 49677, PrefixX2 = 49678, PrefixX1 = 49679, ReferencePoint = 49680, Registration = 49681,
    DataBuffering = 49682, AutoStop = 49683, CalculatedFrom = 49684, SamplesPerDay = 49685,
    RegistrationTime = 49686, DateLowest = 49687, Lowest = 49688, DateHighest = 49689, Highest = 49690,
    NumberOfRegs = 49691, LastReg = 49692, FirstReg = 49693, Codename = 49694, ColValue = 49695,
    ColTime = 49696, ColDate = 49697, CloseParen = 49698, X2Graphics = 49699, X1Graphics = 49700,
    TextYAxis = 49822, AppTitle = 49933, MemoryError = 49986, Error = 49991, DateTimeTitle = 49993,
    CouldNotCreate = 49996, FolderPrefix = 49997,
    MemoNotSaved = 49601, WorkbookSavedAt = 49602,
};
}

void RegisterViewerStrings();
