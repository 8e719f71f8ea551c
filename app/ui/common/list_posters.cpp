/*
 * Serves row pictures from the shared cache and starts loads for those it lacks. image() examines
 * a poster once per generation and answers from the cache, or calls fetch(), which runs load()
 * detached; load() then clears the loading key and emits arrived so the list can paint again.
 */
#include "app/ui/common/list_posters.h"

#include "app/core/detached.h"

#include <QPointer>

namespace ui {

namespace {

QString keyOf(const PosterSource& source)
{
    // The stamp is part of a file's key, so a file whose stamp changed is not held back by an
    // earlier failure.
    if (source.file)
        return source.file->path + u'\n' + QString::number(source.file->stamp);
    return source.url;
}

} // namespace

QImage ListPosters::image(const QString& poster)
{
    if (poster.isEmpty())
        return {};
    Seen& seen = _seen[poster];
    if (seen.generation != _generation) {
        seen.source = posterImage(poster);
        seen.generation = _generation;
    }
    const PosterCache& cache = PosterCache::instance();
    if (const QImage hit = cache.cached(seen.source); !hit.isNull()) {
        seen.shown = seen.source;
        return hit;
    }
    fetch(seen.source);
    return seen.shown == PosterSource{} ? QImage() : cache.cached(seen.shown);
}

void ListPosters::restamp()
{
    ++_generation;
    _failed.clear();
}

void ListPosters::fetch(const PosterSource& source)
{
    const QString key = keyOf(source);
    if (_loading.contains(key) || _failed.contains(key))
        return;
    _loading.insert(key);
    core::startDetached(load(source, key), QStringLiteral("list poster"));
}

QCoro::Task<void> ListPosters::load(PosterSource source, QString key)
{
    QPointer<ListPosters> self(this);
    QCoro::Task<QImage> loading = PosterCache::instance().load(std::move(source));
    const QImage image = co_await std::move(loading);
    // The list may be destroyed while the load is awaited; its sets must not be touched then.
    if (!self)
        co_return;
    _loading.remove(key);
    if (image.isNull())
        _failed.insert(key); // not asked again until the files may have changed
    Q_EMIT arrived();
}

} // namespace ui
