#pragma once
// The terminal page as the print queue takes it, and the print queue's
// interface as the terminal window uses it. The print job that lays the
// page out on paper belongs to the printing subsystem; it reads this data.

#include <QFont>
#include <QString>
#include <vector>
#include <memory>

// Data a print job owns from the moment it is queued.
class PrintJobData {
public:
    virtual ~PrintJobData() = default;
};

// One row of a terminal page print.
struct CData {
    QString Name, Value, Unit;
    int Image = -1;
    uint32_t Number = 0; // the row's fill code
};

class CTermData : public PrintJobData {
public:
    static constexpr int MaxRows = 1000;

    CTermData() = default;
    // Stores the row behind the last one; rows beyond MaxRows are dropped.
    // False when the store is full.
    bool AddRow(const QString &name, const QString &value, const QString &unit, int image, uint32_t number);
    void SetNameWidth(int w) { nameWidth_ = w; }
    void SetValueWidth(int w) { valueWidth_ = w; }
    void SetUnitWidth(int w) { unitWidth_ = w; }
    void SetTitle(const QString &t) { title_ = t; }
    void SetFolder(const QString &f) { folder_ = f; }
    void SetPixelsPerInch(int ppi) { pixelsPerInch_ = ppi; }
    void SetFont(const QFont &f) { font_ = f; }

    int LastRow() const { return lastRow_; }
    const CData &Row(int i) const { return rows_[size_t(i)]; }
    int NameWidth() const { return nameWidth_; }
    int ValueWidth() const { return valueWidth_; }
    int UnitWidth() const { return unitWidth_; }
    const QString &Title() const { return title_; }
    const QString &Folder() const { return folder_; }
    int PixelsPerInch() const { return pixelsPerInch_; }
    const QFont &Font() const { return font_; }

private:
    std::vector<CData> rows_;
    int lastRow_ = -1;
    int nameWidth_ = 0, valueWidth_ = 0, unitWidth_ = 0;
    int pixelsPerInch_ = 96;
    QString title_, folder_;
    QFont font_;
};

// Kinds of print job.
enum : uint8_t {
    PrintJobUserPage = 0,
    PrintJobGraph = 2,
    PrintJobNotes = 3,
    PrintJobTerminal = 4,
};

// The print queue: appends a job and starts preparing it. The job owns the
// data from then on. No failure is reported to the caller.
class PrintQueue {
public:
    virtual ~PrintQueue() = default;
    virtual void AddJob(std::unique_ptr<PrintJobData> data, const QString &text, uint8_t kind) = 0;
};
