// The publish queue's view of the channels: whether each is connected and posts on its
// own, remembered for the length of one read of the projects.
#include "app/data/project_store.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/platforms/publish_platform.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/services/publish/publisher.h"

#include <QFileInfo>
#include <QLoggingCategory>

using namespace data;
using namespace models;

namespace publish {

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

PublishQueue::ChannelMemo::ChannelMemo(PublishQueue& queue) : _queue(queue)
{
    // A memo made while another is alive finds the cache already there and doesn't become its
    // owner, so nested reads share one cache and only the memo that created it clears it.
    if (!_queue._memo) {
        _queue._memo.emplace();
        _owner = true;
    }
}

PublishQueue::ChannelMemo::~ChannelMemo()
{
    if (_owner)
        _queue._memo.reset();
}

bool PublishQueue::connected(const Channel& channel)
{
    if (!_memo)
        return readConnected(channel);
    const QString key = PublishConnections::keyOf(channel);
    auto it = _memo->constFind(key);
    // On a miss both answers for the key are read and stored as a pair, connected first and
    // auto-post second, so a later question about the same channel costs one look-up.
    if (it == _memo->constEnd())
        it = _memo->insert(key, {readConnected(channel), _options.connections->autoPost(key)});
    return it->first;
}

bool PublishQueue::readConnected(const Channel& channel)
{
    Publisher* publisher = publisherFor(channel.platform);
    const PublishPlatform* row = publishPlatform(channel.platform);
    if (!publisher || !row || !row->canPost)
        return false;
    const ConnectionFields secrets = _options.connections->secret(PublishConnections::keyOf(channel));
    // Each secret the publisher asks for must be non-empty; with two keys wanted and one filled
    // in, the channel counts as not connected.
    for (const QString& name : publisher->secretKeys())
        if (secrets.value(name).isEmpty())
            return false;
    // A channel with all its secrets is still held back while its "not_ready" field has a value.
    return secrets.value(QStringLiteral("not_ready")).isEmpty();
}

bool PublishQueue::autoFor(const Channel& channel)
{
    if (!connected(channel))
        return false;
    // The call to connected() above has just put this key in the memo, so value() finds a real
    // pair here, not a default one.
    if (_memo)
        return _memo->value(PublishConnections::keyOf(channel)).second;
    return _options.connections->autoPost(PublishConnections::keyOf(channel));
}

bool PublishQueue::anyConnected()
{
    for (const QString& folder : _options.knownProjects()) {
        if (!QFileInfo(folder).isDir() || !ProjectStore::isProject(folder))
            continue;
        try {
            for (const Channel& channel : ProjectStore::of(folder).channels())
                if (connected(channel))
                    return true;
        } catch (const std::exception& e) { // one unreadable project leaves the others
            qCWarning(lcQueue) << "channels of" << folder << "unreadable:" << e.what();
        }
    }
    return false;
}

Publisher* PublishQueue::publisherFor(const QString& platform) const
{
    // An unknown platform yields an empty pointer and so null, which readConnected() tests for.
    return _publishers.value(platform).get();
}

} // namespace publish
