#include "viewer/graphlists.h"

#include "main/graphs/graphdeffile.h"
#include "main/graphs/regstore.h"
#include "platform/datetime.h"
#include "platform/folders.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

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
    const GraphDefDecode dec = DecodeGraphDefFile(bytes, cv::now());
    if (!dec.ok) {
        r.error = true;
        r.detail = dec.error;
        return r;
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
