/*
 * Maps a line's four numbers to one graph id, asks the controller what it buffers for that line,
 * and moves settings between the Controls struct and the stored graph definition. Show must run
 * first, because it sets GraphId, line_ and LocalBufferOn, which Ok and Remove depend on. Requests
 * and replies share one record that passes through Run, which checks the reply before a caller
 * reads bytes at fixed offsets. DataBuffering in the definition is a state and not a plain flag: 0
 * is off, 1 is newly switched on, and 3 marks a buffer still to be read out and closed.
 */
#include "main/graphs/ui/eiggraphlogic.h"

#include "main/graphs/graphlist.h"
#include "main/graphs/regstore.h"
#include "main/graphs/ui/graphdialoghost.h"
#include "main/link/codecs.h"
#include "main/link/protocol.h"
#include "platform/localefmt.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// At least two bytes are demanded whatever the caller asks, since the letters themselves are
// compared. A length above Capacity is rejected, so callers may index Data up to Length.
bool RepliedAs(const cv::CVTxString &r, const char *letters, int minLength)
{
    return r.Length >= std::max(2, minLength) && r.Length <= cv::CVTxString::Capacity && r.Data[0] == uint8_t(letters[0])
           && r.Data[1] == uint8_t(letters[1]);
}

QString RowText(const cv::RegRow &row)
{
    const TDateTime t = row.at.toDateTime();
    return cv::FormatLongTime(t) + QStringLiteral("  -  ") + cv::FormatShortDate(t);
}

} // namespace

TEigGraphLogic::TEigGraphLogic(TGraphDialogHost &host, Exchange exchange)
    : host_(host), exchange_(std::move(exchange))
{
    // A host value outside the range is pulled to its nearest end, so 0 samples becomes 1.
    Controls.SamplesPerDay = std::clamp(host_.InitDaySamples(), 1, graphlimits::kMaxSamplesPerDay);
}

int32_t TEigGraphLogic::GraphIdOf(int department, int subDepartment, int page, int line)
{
    for (int v : {department, subDepartment, page, line})
        if (v < 0 || v > 99)
            return -1;
    return department * 1000000 + subDepartment * 10000 + page * 100 + line;
}

QString TEigGraphLogic::DefaultName(const QString &rowCaption)
{
    static const QRegularExpression blanks(QStringLiteral(" {2,}"));
    // Drops the two digits and the blank of "nn text", so "12 Room   temp" becomes "Room temp". A
    // caption of three characters or fewer gives an empty name.
    QString s = rowCaption.mid(3);
    s.replace(blanks, QStringLiteral(" "));
    return s;
}

// The search stops at day 28, which every month has: 31 February 2023 tries 30, 29 and then 28. A
// failure therefore comes from the year, month or time, and leaves out untouched.
bool TEigGraphLogic::ReferenceOf(const TEigGraphControls &c, TDateTime &out)
{
    int day = c.RefDay;
    TDateTime date = 0;
    bool ok = cv::tryEncodeDate(c.RefYear, c.RefMonth, day, date);
    while (!ok && day > 28) {
        --day;
        ok = cv::tryEncodeDate(c.RefYear, c.RefMonth, day, date);
    }
    TDateTime time = 0;
    if (!ok || !cv::tryEncodeTime(c.RefHour, c.RefMinute, 0, 0, time))
        return false;
    out = date + time;
    return true;
}

void TEigGraphLogic::BuildRequest(const char *letters, uint8_t pc, int32_t graphId, cv::CVTxString &out)
{
    cv::RequestWriter w(out);
    w.letters(letters).byte(pc).i32(PackLineKey(graphId));
}

// Two letters, the PC byte and the four-byte key fill offsets 0 to 6, so calcFrom sits at 7,
// samplesPerDay at 9 and the optional character at 11. Show reads the two words of a "br" reply at
// the same offsets 7 and 9.
void TEigGraphLogic::BuildSampling(const char *letters, uint8_t pc, int32_t graphId, int calcFrom,
                                   int samplesPerDay, std::optional<bool> localBuffering, cv::CVTxString &out)
{
    cv::RequestWriter w(out);
    w.letters(letters).byte(pc).i32(PackLineKey(graphId)).word(uint16_t(calcFrom)).word(uint16_t(samplesPerDay));
    if (localBuffering)
        w.byte(*localBuffering ? '1' : '0');
}

// A table that exists but cannot be opened reports exists as true with a count of 0 and dashes for
// both rows.
TGraphTableStatus TEigGraphLogic::ReadTableStatus(const QString &tablePath)
{
    TGraphTableStatus s;
    const QString db = tablePath + QStringLiteral(".db");
    if (!cv::RegTable::exists(db))
        return s;
    s.exists = true;
    cv::RegTable t;
    if (!t.open(db, cv::RegTable::Mode::ReadOnly))
        return s;
    s.count = std::max<int64_t>(0, t.rowCount());
    if (s.count > 0) {
        if (const auto first = t.firstRow())
            s.first = RowText(*first);
        if (const auto last = t.lastRow())
            s.last = RowText(*last);
    }
    return s;
}

// Use the pointer only until the next exchange, because the definition can disappear while the
// dialog waits.
TGraphNode *TEigGraphLogic::Node() const { return Valid() ? FindGraphNode(GraphId) : nullptr; }

// The reply overwrites the request in record. An empty exchange function counts as cancelled. A
// false result with cancelled also false means that something came back but had the wrong letters
// or was too short.
bool TEigGraphLogic::Run(cv::CVTxString &record, const char *expect, int minLength, bool *cancelled)
{
    const bool answered = exchange_ && exchange_(record);
    if (cancelled)
        *cancelled = !answered;
    return answered && RepliedAs(record, expect, minLength);
}

bool TEigGraphLogic::LocalVisible() const { return host_.LocalRegSupported(); }

bool TEigGraphLogic::SampleControlsVisible() const
{
    return !(host_.ControllerModel() == 0 && Controls.DataBuffering);
}

// The month and day are clamped so that a decoded 0 still gives a value the controls can hold.
// Seconds are dropped.
void TEigGraphLogic::ShowReference(TDateTime t)
{
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    cv::decodeDate(t, y, m, d);
    cv::decodeTime(t, h, mi, s, ms);
    Controls.RefYear = y;
    Controls.RefMonth = std::clamp(m, 1, 12);
    Controls.RefDay = std::clamp(d, 1, 31);
    Controls.RefHour = h;
    Controls.RefMinute = mi;
}

void TEigGraphLogic::FillFromDefinition(const TGraphData &d)
{
    TEigGraphControls &c = Controls;
    c.Name = d.Name.ToWide();
    c.YText = d.YText.ToWide();
    c.CurrentDays = d.CurrentDays;
    c.DefaultView = std::clamp<int>(d.DefaultView, 0, graphlimits::kMaxDefaultView);
    c.RelativeX = d.RelativeX != 0;
    ShowReference(d.Reference);
    c.RegistrationDays = std::max<int>(0, d.RegistrationDays);
    c.SamplesPerDay = d.SamplesPerDay;
    // CalcFrom counts minutes from midnight: 450 shows as 7:30, and Ok turns it back into 450.
    c.CalcHour = d.CalcFrom / 60;
    c.CalcMinute = d.CalcFrom % 60;
    c.AutoStop = d.AutoStop != 0;
    c.DataBuffering = d.DataBuffering != 0;
    c.LocalBuffering = d.LocalBuffering != 0;
    c.Registration = d.Registration != 0;
}

void TEigGraphLogic::Show(const TGraphLine &line)
{
    line_ = line;
    GraphId = GraphIdOf(line.Department, line.SubDepartment, line.Page, line.Line);
    // Cleared before the validity check, so nothing from a line shown earlier stays switched on.
    LocalBufferOn = false;
    RemoveEnabled = false;
    Caption = QStringLiteral("Graph Settings: ");
    if (!Valid())
        return;

    // What the controller keeps of this line for this PC.
    cv::CVTxString r;
    BuildRequest("BR", host_.PCNumber(), GraphId, r);
    if (Run(r, "br", 3)) {
        const uint8_t status = r.Data[2];
        // A status above '1' is treated as a buffer that exists for this line, so a missing
        // definition is created and its sampling follows the controller. A lower status turns
        // buffering off in the definition. If the exchange fails, the definition stays as it was.
        if (status > '1') {
            cv::ReplyReader reader(r.Data, r.Length);
            const uint16_t calcFrom = reader.word(7);
            const uint16_t samples = reader.word(9);
            TGraphNode *node = Node();
            if (reader.ok() && !node)
                node = AddGraphDefinition(GraphId);
            if (reader.ok() && node) {
                TGraphData &d = *node->Data;
                // Only 0 is raised to 1. Another state, such as 3 for a pending read-out, must
                // survive opening the dialog.
                if (d.DataBuffering == 0)
                    d.DataBuffering = 1;
                SetGraphSampling(d, samples, calcFrom, nullptr);
                if (host_.LocalRegSupported()) {
                    // The place of the local-buffer character depends on the status: offset 15 for
                    // '2', offset 11 for '3'. Another status, or a reply too short to reach it,
                    // counts as off.
                    const int at = status == '2' ? 15 : (status == '3' ? 11 : -1);
                    LocalBufferOn = at >= 0 && at < r.Length && r.Data[at] == '1';
                }
            }
        } else if (TGraphNode *node = Node()) {
            node->Data->DataBuffering = 0;
        }
    }
    // The flag from the first reply is only provisional. It stays on only if an "sr" reply
    // confirms it with '1' at offset 6, so a cancelled exchange also clears it.
    if (LocalBufferOn) {
        BuildRequest("SR", host_.PCNumber(), GraphId, r);
        LocalBufferOn = Run(r, "sr", 7) && r.Data[6] == '1';
    }

    const QString idText = GraphIdText(GraphId, true);
    // Looked up after the exchanges, since a definition may have been added above or removed
    // during the wait.
    TGraphNode *node = Node();
    if (node && node->Data->Name.Length() > 0)
        Caption += idText.left(5) + QStringLiteral(" - ") + node->Data->Name.ToWide();
    else
        Caption += idText;

    if (node) {
        RemoveEnabled = true;
        FillFromDefinition(*node->Data);
    } else {
        // A new graph is named after its line, as the opener shows it.
        Controls.Name = DefaultName(line.RowCaption);
        Controls.YText = line.RowUnit;
        ShowReference(host_.ControllerTime());
        Controls.DefaultView = 0;
        Controls.DataBuffering = true;
        Controls.LocalBuffering = false;
    }
}

// Stores the controls first, then talks to the controller and corrects the definition by its
// answers. A refusal still returns true and shows only in the three flags. True is also returned
// when the definition vanishes during an exchange.
bool TEigGraphLogic::Ok()
{
    BufferingRefused = false;
    LocalBufferingRefused = false;
    BufferingUnanswered = false;
    if (!Valid())
        return false;
    TGraphNode *node = Node();
    if (!node) {
        // A new definition gets a table only when the line has none: the
        // rows of a definition that was lost stay and are shown again.
        node = AddGraphDefinition(GraphId);
        if (!node)
            return false;
    }
    const TEigGraphControls &c = Controls;
    TGraphData &d = *node->Data;
    // Kept before the field is overwritten; the new state and the final read-out decision both
    // depend on it.
    const uint8_t oldBuffering = d.DataBuffering;

    d.Name = TWString63::FromWide(c.Name);
    d.YText = TWString63::FromWide(c.YText);
    // 0 (keep every row) and periods above the field's 9999 days come only
    // from the definition itself and stay as they are.
    d.RegistrationDays = int16_t(std::clamp<int>(c.RegistrationDays, 0, std::numeric_limits<int16_t>::max()));
    d.DefaultView = int16_t(std::clamp(c.DefaultView, 0, graphlimits::kMaxDefaultView));
    d.CurrentDays = int16_t(std::clamp(c.CurrentDays, 1, 999));
    d.RelativeX = c.RelativeX ? 1 : 0;
    TDateTime reference = 0;
    if (ReferenceOf(c, reference))
        d.Reference = reference;
    if (SampleControlsVisible()) {
        d.SamplesPerDay = int16_t(std::clamp(c.SamplesPerDay, 1, graphlimits::kMaxSamplesPerDay));
        // At most 23 * 60 + 59 = 1439.
        d.CalcFrom = int16_t(std::clamp(c.CalcHour, 0, 23) * 60 + std::clamp(c.CalcMinute, 0, 59));
    } else {
        // With the sampling controls hidden, a fixed rate applies: 288 samples a day is one every
        // 5 minutes, counted from midnight.
        d.SamplesPerDay = 288;
        d.CalcFrom = 0;
    }
    d.AutoStop = c.AutoStop ? 1 : 0;
    d.Registration = c.Registration ? 1 : 0;
    d.DataBuffering = !c.DataBuffering ? 0 : (oldBuffering == 0 ? 1 : oldBuffering);
    d.LocalBuffering = c.LocalBuffering && c.DataBuffering ? 1 : 0;

    const uint8_t pc = host_.PCNumber();
    const bool localSupported = host_.LocalRegSupported();
    cv::CVTxString r;
    // The definition is looked up again after every exchange: the dialog
    // waits in an event loop meanwhile.
    auto data = [this]() -> TGraphData * {
        TGraphNode *n = Node();
        return n ? n->Data.get() : nullptr;
    };
    if (d.DataBuffering != 0) {
        if (localSupported && d.LocalBuffering) {
            // "SW" goes before "BW" because "BW" carries the local-buffer character, which must
            // reflect whether "SW" was accepted.
            BuildSampling("SW", pc, GraphId, d.CalcFrom, d.SamplesPerDay, std::nullopt, r);
            bool cancelled = false;
            const bool on = Run(r, "sw", 7, &cancelled) && r.Data[6] == '0';
            TGraphData *now = data();
            if (!now)
                return true;
            if (on) {
                LocalBufferOn = true;
            } else {
                now->LocalBuffering = 0;
                LocalBufferingRefused = !cancelled;
            }
        }
        TGraphData *now = data();
        if (!now)
            return true;
        BuildSampling("BW", pc, GraphId, now->CalcFrom, now->SamplesPerDay,
                      localSupported ? std::optional<bool>(now->LocalBuffering != 0) : std::nullopt, r);
        bool cancelled = false;
        const bool replied = Run(r, "bw", 3, &cancelled);
        const bool accepted = replied && r.Data[2] == '0';
        now = data();
        if (!now)
            return true;
        if (!accepted) {
            now->DataBuffering = 0;
            now->LocalBuffering = 0;
            // The link's own error reply says the controller was not reached:
            // nothing was refused.
            const bool unreached = !replied && !cancelled && cv::IsLocalErrorReply(r.Data, r.Length);
            BufferingRefused = !cancelled && !unreached;
            BufferingUnanswered = unreached;
            LocalBufferingRefused = false; // said with data buffering
        }
    }
    TGraphData *now = data();
    if (!now)
        return true;
    // Covers both a user switching buffering off and an accepted "SW" whose "BW" then failed. The
    // reply is not checked.
    if (localSupported && LocalBufferOn && now->DataBuffering == 0) {
        BuildRequest("SC", pc, GraphId, r);
        Run(r, "sc", 2);
        now = data();
        if (!now)
            return true;
    }
    // Compares with the state before OK, so it applies whether the box was cleared or "BW" failed.
    // A graph that was not buffered before stays at 0.
    if (oldBuffering != 0 && now->DataBuffering == 0) {
        // The controller's remaining records are read once more, then its
        // buffer is cleared.
        now->DataBuffering = 3;
        // State 3 must be set before this call, because the read-out closes the buffers of graphs
        // in that state.
        host_.StartBufferRead();
    }
    UpdateIcon();
    return true;
}

// If the graph is buffered and the controller does not confirm "BC", nothing is deleted and the
// result is false. The later "SC" is best effort and cannot stop the removal.
bool TEigGraphLogic::Remove(bool confirmed)
{
    if (!confirmed)
        return false;
    TGraphNode *node = Node();
    if (!node)
        return false;
    bool ok = true;
    if (node->Data->DataBuffering != 0) {
        cv::CVTxString r;
        BuildRequest("BC", host_.PCNumber(), GraphId, r);
        ok = Run(r, "bc", 2);
        if (ok && host_.LocalRegSupported() && LocalBufferOn) {
            BuildRequest("SC", host_.PCNumber(), GraphId, r);
            Run(r, "sc", 2);
        }
    }
    if (!ok)
        return false;
    // The definition goes first, so that a running read-out moves past it
    // before its table is deleted.
    if (Node())
        RemoveGraphDefinition(GraphId);
    DeleteGraphTable(GraphId);
    if (line_.FromTerminal && line_.UpdateLineIcon)
        line_.UpdateLineIcon(nullptr);
    return true;
}

// The icon is refreshed even here because Show may already have added or changed the definition.
void TEigGraphLogic::Cancel() { UpdateIcon(); }

void TEigGraphLogic::UpdateIcon()
{
    if (line_.FromTerminal && line_.UpdateLineIcon)
        line_.UpdateLineIcon(Node());
}

void TEigGraphLogic::ToDay() { ShowReference(host_.ControllerTime()); }

void TEigGraphLogic::RestoreName()
{
    if (line_.FromTerminal)
        Controls.Name = DefaultName(line_.RowCaption);
}

void TEigGraphLogic::RestoreText()
{
    if (line_.FromTerminal)
        Controls.YText = line_.RowUnit;
}
