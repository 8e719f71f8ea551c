// Poster decoding: 100 full-HD JPEG posters loaded cold through the cache (decoded at its
// 240 px width on the thread pool, side by side, as a screen of posters asks for them),
// against decoding them at full size and scaling down one after another; and the scaled
// decode one after another.
#include "app/ui/common/poster.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <vector>

namespace {

const QStringList& posters()
{
    static QTemporaryDir dir;
    static const QStringList paths = [] {
        QStringList list;
        QImage image(1920, 1080, QImage::Format_RGB32);
        for (int i = 0; i < 100; ++i) {
            QPainter p(&image);
            p.fillRect(image.rect(), QColor::fromHsv(i * 3, 160, 200));
            p.setPen(Qt::white);
            for (int y = 0; y < 1080; y += 24)
                p.drawLine(0, y, 1920, (y * 7 + i) % 1080);
            p.end();
            const QString path = dir.filePath(QStringLiteral("poster-%1.jpg").arg(i));
            image.save(path, "JPG", 85);
            list << path;
        }
        return list;
    }();
    return paths;
}

void BM_PosterScaledDecode(benchmark::State& state)
{
    for (auto _ : state)
        for (const QString& path : posters())
            benchmark::DoNotOptimize(ui::PosterCache::decodeFile(path));
}
BENCHMARK(BM_PosterScaledDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

QCoro::Task<int> loadAll()
{
    std::vector<QCoro::Task<QImage>> loads;
    for (const QString& path : posters())
        loads.push_back(ui::PosterCache::instance().load(ui::posterImage(path)));
    int width = 0;
    for (auto& load : loads) {
        const QImage image = co_await std::move(load);
        width += image.width();
    }
    co_return width;
}

void BM_PosterCacheCold(benchmark::State& state)
{
    for (auto _ : state) {
        ui::PosterCache::instance().clear();
        benchmark::DoNotOptimize(QCoro::waitFor(loadAll()));
    }
}
BENCHMARK(BM_PosterCacheCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PosterFullDecodeThenScale(benchmark::State& state)
{
    for (auto _ : state)
        for (const QString& path : posters())
            benchmark::DoNotOptimize(QImage(path).scaledToWidth(ui::PosterCache::fileWidth, Qt::SmoothTransformation));
}
BENCHMARK(BM_PosterFullDecodeThenScale)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    posters(); // made before the timing starts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
