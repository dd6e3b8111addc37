#pragma once
// The decisions of the graph settings dialog (TfEigGraph) without its
// widgets: which line it is about, what the controller says of the line's
// data buffer when it opens, how OK stores the controls into the graph
// definition and tells the controller, and how Remove deletes the graph.
// Every talk with the controller goes through one exchange function (the
// data exchange dialog in the program, a script in tests).

#include "main/graphs/graphdata.h"
#include "main/link/records.h"

#include <QString>
#include <functional>
#include <optional>

class TGraphDialogHost;

// The values of the dialog's controls.
struct TEigGraphControls {
    QString Name;                // EbKopTekst
    QString YText;               // EbYasTekst
    int CurrentDays = 7;         // SeLengteActueel, 1..999
    int DefaultView = 0;         // CbInitieel
    bool RelativeX = false;      // CbXRelatief
    int RefHour = 0;             // SeUur
    int RefMinute = 0;           // SeMinuten
    int RefDay = 1;              // SeDag
    int RefMonth = 1;            // CbMaand index + 1
    int RefYear = 2000;          // SeJaar, 1990..2040
    int RegistrationDays = 1000; // EbDagen, 1..9999; 0 (every row) or more kept from the definition
    int SamplesPerDay = 24;      // EbPunten, 1..1440
    int CalcHour = 0;            // EbTijdUur
    int CalcMinute = 0;          // EbTijdMin
    bool AutoStop = false;       // CbAutoStop
    bool DataBuffering = true;   // CbExtern
    bool LocalBuffering = false; // CbLokaal
    bool Registration = true;    // CbRegistratie
};

// The line the dialog was opened for, and what it may use of the window
// that opened it.
struct TGraphLine {
    int Department = 0;
    int SubDepartment = 0;
    int Page = 0;
    int Line = 0;
    bool FromTerminal = false;
    // The line's caption as a terminal row shows it ("nn text") and its
    // unit: a new graph's default texts. From a terminal, its row's; from a
    // user page, what the cell's last value gave.
    QString RowCaption;
    QString RowUnit;
    // The terminal row's picture follows the graph's state.
    std::function<void(const TGraphNode *node)> UpdateLineIcon;
};

// What the Status tab shows of a registration table.
struct TGraphTableStatus {
    bool exists = false;
    int64_t count = 0;
    QString first = QStringLiteral("-");
    QString last = QStringLiteral("-");
};

class TEigGraphLogic {
public:
    // One storage-control exchange: the request in record, the reply back in
    // it. False when the user cancelled.
    using Exchange = std::function<bool(cv::CVTxString &record)>;

    TEigGraphLogic(TGraphDialogHost &host, Exchange exchange);

    // "%2.2d%2.2d%2.2d%2.2d" read as a number; -1 when a part is not 0..99.
    static int32_t GraphIdOf(int department, int subDepartment, int page, int line);
    // A row caption without its first three characters, runs of blanks as one.
    static QString DefaultName(const QString &rowCaption);
    // The reference of the controls: a day the month lacks is lowered until
    // the date exists (31 April is 30 April); false when none does.
    static bool ReferenceOf(const TEigGraphControls &c, TDateTime &out);
    // Requests: "BR", "BC", "SR", "SC" (7 bytes), "SW" (11), "BW" (11, or 12
    // with the local-buffer character).
    static void BuildRequest(const char *letters, uint8_t pc, int32_t graphId, cv::CVTxString &out);
    static void BuildSampling(const char *letters, uint8_t pc, int32_t graphId, int calcFrom, int samplesPerDay,
                              std::optional<bool> localBuffering, cv::CVTxString &out);
    static TGraphTableStatus ReadTableStatus(const QString &tablePath);

    // Show: the line, the controller's buffer state, the caption and the
    // controls.
    void Show(const TGraphLine &line);
    // OK: the controls into the definition (made when missing), then the
    // controller. False when the line cannot have a graph.
    bool Ok();
    // What the controller did not take at the last OK (an exchange the user
    // cancelled is not counted): data buffering, the local temporary
    // buffer. Both stay off in the definition.
    bool BufferingRefused = false;
    bool LocalBufferingRefused = false;
    // The "BW" exchange did not reach the controller (the link's own error
    // reply): data buffering stays off, but nothing was refused.
    bool BufferingUnanswered = false;
    // Remove after the user's answer; true when the graph was deleted.
    bool Remove(bool confirmed);
    void Cancel();
    // The reference controls := the controller clock.
    void ToDay();
    void RestoreName();
    void RestoreText();

    // UpdateSampleControls.
    bool SampleControlsVisible() const;
    bool LocalEnabled() const { return Controls.DataBuffering; }
    bool LocalVisible() const;

    TEigGraphControls Controls;
    int32_t GraphId = -1;
    bool LocalBufferOn = false;
    QString Caption;
    bool RemoveEnabled = false;
    // The graph's definition (looked up by id, so nothing stale is kept).
    TGraphNode *Node() const;
    bool Valid() const { return IsValidGraphId(GraphId); }
    const TGraphLine &Line() const { return line_; }
    void ShowReference(TDateTime t);

private:
    // Runs one exchange; the reply's letters must be `expect` and it must
    // hold at least minLength bytes. cancelled: the user gave it up.
    bool Run(cv::CVTxString &record, const char *expect, int minLength, bool *cancelled = nullptr);
    void FillFromDefinition(const TGraphData &d);
    void UpdateIcon();

    TGraphDialogHost &host_;
    Exchange exchange_;
    TGraphLine line_;
};
