/*
 * Converts one graph definition between memory and its stored record, and brings loaded or
 * reported values into range. A loaded definition takes two steps: readRecord checks only that
 * enough bytes are there, and CheckGraphData then repairs the values, so a record that skips the
 * second step may still hold a zero divisor. writeRecord and readRecord must name the same fields
 * in the same order and width, because nothing in the record marks where a field begins. The
 * remaining functions turn a line key between its decimal number, its packed bytes and its text.
 */
#include "main/graphs/graphdata.h"

#include "platform/bytes.h"

#include <algorithm>
#include <cmath>

QString TWString63::ToWide() const
{
    // The text is copied, so it may outlive this struct. Length() is capped at 63, which keeps the
    // read inside el even when element 0 holds more.
    return QString(reinterpret_cast<const QChar *>(el + 1), Length());
}

TWString63 TWString63::FromWide(QStringView s)
{
    TWString63 r;
    // Capacity counts UTF-16 units: a text of 70 units keeps its first 63, and el[0] becomes 63.
    const int n = static_cast<int>(std::min<qsizetype>(s.size(), Capacity));
    r.el[0] = static_cast<char16_t>(n);
    for (int i = 0; i < n; ++i)
        r.el[i + 1] = s[i].unicode();
    return r;
}

bool TWString63::operator==(const TWString63 &o) const
{
    if (Length() != o.Length())
        return false;
    // Only units within the length count, so two strings with different leftovers behind their
    // text are still equal.
    return std::equal(el + 1, el + 1 + Length(), o.el + 1);
}

void TWString63::writeTo(cv::LeWriter &w) const
{
    // Units past the length carry no meaning; zeros keep the file reproducible.
    const int n = Length();
    w.u16(static_cast<uint16_t>(n));
    for (int i = 1; i <= Capacity; ++i)
        w.u16(i <= n ? el[i] : 0);
}

TWString63 TWString63::readFrom(cv::LeReader &r)
{
    TWString63 s;
    const int n = std::min<int>(r.u16(), Capacity);
    s.el[0] = static_cast<char16_t>(n);
    // All 63 units are consumed even for a short text; stopping at n would leave the reader in the
    // middle of the string and shift every later field.
    for (int i = 1; i <= Capacity; ++i) {
        const char16_t u = r.u16();
        if (i <= n)
            s.el[i] = u;
    }
    return s;
}

void TGraphData::writeRecord(cv::LeWriter &w) const
{
    const qsizetype base = w.size();
    w.i32(Id);
    Name.writeTo(w);
    YText.writeTo(w);
    w.i16(CurrentDays);
    w.i16(DefaultView);
    w.i16(RegistrationDays);
    w.i16(SamplesPerDay);
    w.i16(CalcFrom);
    w.u8(AutoStop);
    w.u8(DataBuffering);
    w.u8(LocalBuffering);
    w.u8(Registration);
    w.u8(RelativeX);
    // RelativeX lies at offset 274, so five zeros bring Reference to offset 280.
    w.zeros(5);
    w.f64(Reference);
    Q_ASSERT(w.size() - base == RecordSize);
    Q_UNUSED(base);
}

bool TGraphData::readRecord(cv::LeReader &r, TGraphData &out)
{
    if (r.remaining() < RecordSize)
        return false;
    // Fields go into a local copy first, so a failed read leaves out untouched.
    TGraphData d;
    d.Id = r.i32();
    d.Name = TWString63::readFrom(r);
    d.YText = TWString63::readFrom(r);
    d.CurrentDays = r.i16();
    d.DefaultView = r.i16();
    d.RegistrationDays = r.i16();
    d.SamplesPerDay = r.i16();
    d.CalcFrom = r.i16();
    d.AutoStop = r.u8();
    d.DataBuffering = r.u8();
    d.LocalBuffering = r.u8();
    d.Registration = r.u8();
    d.RelativeX = r.u8();
    r.skip(5);
    d.Reference = r.f64();
    if (!r.ok())
        return false;
    out = d;
    return true;
}

bool TGraphData::operator==(const TGraphData &o) const
{
    // Reference compared by bits so that two NaNs (never kept) or -0 do not
    // surprise a round-trip test.
    return Id == o.Id && Name == o.Name && YText == o.YText && CurrentDays == o.CurrentDays &&
           DefaultView == o.DefaultView && RegistrationDays == o.RegistrationDays &&
           SamplesPerDay == o.SamplesPerDay && CalcFrom == o.CalcFrom && AutoStop == o.AutoStop &&
           DataBuffering == o.DataBuffering && LocalBuffering == o.LocalBuffering &&
           Registration == o.Registration && RelativeX == o.RelativeX &&
           std::memcmp(&Reference, &o.Reference, sizeof Reference) == 0;
}

namespace {

void note(QStringList *notes, const TGraphData &d, const QString &what)
{
    if (notes)
        notes->append(QStringLiteral("Graph %1: %2").arg(GraphIdText(d.Id, true), what));
}

template <typename T> bool clampField(T &v, int lo, int hi, int replacement, const TGraphData &d, const char *field,
                                      QStringList *notes)
{
    // The comparison is made in int, so the same code serves int16_t fields and plain int values.
    // The replacement must fit T, as it is cast without a check.
    const int iv = static_cast<int>(v);
    if (iv >= lo && iv <= hi)
        return true;
    note(notes, d,
         QStringLiteral("%1 %2 is out of range %3..%4, %5 is used")
             .arg(QLatin1StringView(field))
             .arg(iv)
             .arg(lo)
             .arg(hi)
             .arg(replacement));
    v = static_cast<T>(replacement);
    return false;
}

bool flag(uint8_t &v)
{
    // The old value has to be judged before it is normalised: 7 becomes 1 but still reports false.
    const bool was = v <= 1;
    v = v ? 1 : 0;
    return was;
}

} // namespace

bool CheckGraphData(TGraphData &d, QStringList *notes, TDateTime fallbackReference)
{
    using namespace graphlimits;
    // The results are joined with &= and not &&, so one bad field does not stop the later ones
    // from being repaired.
    bool clean = true;
    // Sampling divides the day by SamplesPerDay; outside 1..1440 it would
    // divide by zero or give steps shorter than a minute.
    clean &= clampField(d.SamplesPerDay, 1, kMaxSamplesPerDay,
                        d.SamplesPerDay < 1 ? 1 : kMaxSamplesPerDay, d, "SamplesPerDay", notes);
    clean &= clampField(d.CalcFrom, 0, kMinutesPerDay - 1, d.CalcFrom < 0 ? 0 : kMinutesPerDay - 1, d, "CalcFrom",
                        notes);
    // DefaultView selects one of three views; DataBuffering one of four states.
    clean &= clampField(d.DefaultView, 0, kMaxDefaultView, 0, d, "DefaultView", notes);
    clean &= clampField(d.DataBuffering, 0, kMaxDataBuffering, 0, d, "DataBuffering", notes);
    // 0 days keeps every row; a negative period has no meaning and takes the default.
    clean &= clampField(d.RegistrationDays, 0, 32767, kDefaultRegistrationDays, d, "RegistrationDays", notes);
    clean &= flag(d.AutoStop);
    clean &= flag(d.LocalBuffering);
    clean &= flag(d.Registration);
    clean &= flag(d.RelativeX);
    // A NaN compares false with everything and would pass the magnitude test alone, hence the
    // separate finite test.
    if (!std::isfinite(d.Reference) || std::fabs(d.Reference) > 2958466.0) {
        note(notes, d, QStringLiteral("Reference is not a valid date-time, the controller time is used"));
        d.Reference = fallbackReference;
        clean = false;
    }
    std::fill(std::begin(d.Unused), std::end(d.Unused), uint8_t(0));
    return clean;
}

void SetGraphSampling(TGraphData &d, int samplesPerDay, int calcFrom, QStringList *notes)
{
    using namespace graphlimits;
    // Clamping happens in int, before the value is narrowed to int16_t: 70000 becomes 1440,
    // whereas narrowing first would wrap it to 4464, which no longer shows what was reported.
    int spd = samplesPerDay, from = calcFrom;
    clampField(spd, 1, kMaxSamplesPerDay, spd < 1 ? 1 : kMaxSamplesPerDay, d, "SamplesPerDay", notes);
    clampField(from, 0, kMinutesPerDay - 1, from < 0 ? 0 : kMinutesPerDay - 1, d, "CalcFrom", notes);
    d.SamplesPerDay = static_cast<int16_t>(spd);
    d.CalcFrom = static_cast<int16_t>(from);
}

// Gives each pair of decimal digits its own byte: 12034567 splits into 12, 3, 45 and 67 and
// becomes 0x0C032D43. For valid keys each part is at most 99, so the result is never negative and
// packed keys sort like the decimal ones.
int32_t PackLineKey(int32_t id)
{
    const uint32_t dept = static_cast<uint32_t>(id / 1000000) & 0xFF;
    const uint32_t sub = static_cast<uint32_t>((id % 1000000) / 10000) & 0xFF;
    const uint32_t page = static_cast<uint32_t>((id % 10000) / 100) & 0xFF;
    const uint32_t line = static_cast<uint32_t>(id % 100) & 0xFF;
    return static_cast<int32_t>(dept << 24 | sub << 16 | page << 8 | line);
}

int32_t UnpackLineKey(int32_t packed)
{
    const auto u = static_cast<uint32_t>(packed);
    return static_cast<int32_t>((u >> 24) * 1000000 + ((u >> 16) & 0xFF) * 10000 + ((u >> 8) & 0xFF) * 100 +
                                (u & 0xFF));
}

QString GraphIdText(int32_t id, bool separators)
{
    QString s = QString::asprintf("%.8d", id);
    // Separators go in from the right, so the positions further left stay valid: 12034567 becomes
    // 12.03-45.67. A negative id or one of nine digits has another length and is returned without
    // separators.
    if (separators && s.size() == 8) {
        s.insert(6, QLatin1Char('.'));
        s.insert(4, QLatin1Char('-'));
        s.insert(2, QLatin1Char('.'));
    }
    return s;
}
