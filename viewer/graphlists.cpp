#include "viewer/graphlists.h"

#include "main/graphs/graphdeffile.h"
#include "main/graphs/regstore.h"
#include "platform/datetime.h"
#include "platform/folders.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <utility>

QString ViewerGraphIdText(int32_t id, bool separators)
{
    return GraphIdText(id, separators);
}

QString ViewerGraphKeyText(const TGraphData &g)
{
    QString t = ViewerGraphIdText(g.Id, true);
    const QString name = g.Name.ToWide();
    if (!name.isEmpty())
        t += QStringLiteral(" - ") + name;
    return t;
}

QString ViewerGraphTablePath(const QString &folder, int32_t id)
{
    return folder + QString::asprintf("%.8d", id);
}

bool IsGraphTablePresent(const QString &tablePath)
{
    return cv::RegTable::exists(tablePath + QStringLiteral(".db"));
}

namespace {

// Where a layout's records start and how long each is.
std::pair<qsizetype, qsizetype> recordSpan(GraphDefLayout layout)
{
    switch (layout) {
    case GraphDefLayout::Version3:
    case GraphDefLayout::Version4:
        return {kGraphDefHeaderSize, TGraphData::RecordSize};
    case GraphDefLayout::Version2:
        return {0, kV2RecordSize};
    case GraphDefLayout::HeaderlessShort:
        return {0, kShortRecordSize};
    case GraphDefLayout::HeaderlessLong:
        return {0, kLongRecordSize};
    default:
        return {0, 0};
    }
}

qsizetype cutRecordBytes(const QByteArray &bytes, GraphDefLayout layout)
{
    const auto [start, size] = recordSpan(layout);
    return size > 0 && bytes.size() > start ? (bytes.size() - start) % size : 0;
}

// The records before the first one that cannot be read: the longest run of
// whole records from the start that decodes.
GraphDefDecode readableRecords(const QByteArray &bytes, GraphDefLayout layout)
{
    const auto [start, size] = recordSpan(layout);
    GraphDefDecode best;
    if (size <= 0)
        return best;
    const qsizetype whole = (bytes.size() - start) / size;
    for (qsizetype n = 1; n <= whole; ++n) {
        GraphDefDecode d = DecodeGraphDefFile(bytes.left(start + n * size), cv::now());
        if (!d.ok || d.layout != layout)
            break;
        best = std::move(d);
    }
    return best;
}

} // namespace

TGraphListRead ReadGraphDefinitions(const QString &folder)
{
    TGraphListRead r;
    const QString def = cv::FindFileNoCase(folder, QStringLiteral("Graphics.def"));
    if (!QFileInfo::exists(def)) {
        const QString bak = cv::FindFileNoCase(folder, QStringLiteral("Graphics.bak"));
        if (QFileInfo::exists(bak))
            QFile::rename(bak, folder + QStringLiteral("Graphics.def"));
    }
    const QString path = cv::FindFileNoCase(folder, QStringLiteral("Graphics.def"));
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return r;
    const QByteArray bytes = f.readAll();
    f.close();
    GraphDefDecode dec = DecodeGraphDefFile(bytes, cv::now());
    GraphDefLayout layout = GraphDefLayout::Empty;
    if (!dec.ok) {
        r.error = true;
        r.detail = dec.error;
        // A record that cannot be read: the graphs before it are kept.
        if (!DetectGraphDefLayout(bytes, layout, nullptr))
            return r;
        dec = readableRecords(bytes, layout);
    } else if (const qsizetype cut = cutRecordBytes(bytes, dec.layout); cut > 0) {
        // The last record is cut short (the file was being written): the
        // whole ones are read, and the user is told.
        r.error = true;
        r.detail = QStringLiteral("the last record is cut after %1 bytes").arg(cut);
    }
    for (const TGraphData &g : dec.records) {
        if (!IsGraphTablePresent(ViewerGraphTablePath(folder, g.Id)))
            continue;
        auto node = std::make_unique<TGraphData>(g);
        const QString key = ViewerGraphKeyText(*node);
        // Before the first greater key; equal keys keep file order.
        auto pos = std::find_if(r.list.begin(), r.list.end(), [&](const std::unique_ptr<TGraphData> &o) {
            return ViewerGraphKeyText(*o) > key;
        });
        r.list.insert(pos, std::move(node));
    }
    return r;
}
