#pragma once
// The point of no return of a post. Each publisher sends every request that can make its
// post exist on the platform (its point of no return: a final request, or the last part of
// an upload) through the gate the queue hands it in PublishTarget::gate, and says nothing
// else of it: the queue notes in the project's store that the post may be out before the
// first byte of such a request leaves, and from then on nothing of that post is sent again
// by itself (no retry, resume, new upload or recovery at the next start). What such a
// request got tells the gate whether the post may be out after all: a request the platform
// refused, or that did not go out whole, put nothing out.
//
// The publishers go through sendPost (platforms/reply_errors.h) or, for an upload whose
// last part is one request of many (putResumable), through cross and ended themselves. A
// publisher called without a gate (its own tests, a connection check) posts as it would.
#include <qcoro/qcorotask.h>

namespace publish {

// The request of a post past which it may exist on its platform; the store keeps its key
// (post_words.h).
enum class PostStep {
    videoMessage,     // Telegram: the message with the video
    messageWithVideo, // MAX: the message with the video
    story,            // VK Stories: the save of the story
    post,             // X: the post; any post whose step is not known
    lastPart,         // TikTok, YouTube: the part that completes the upload
    videoFile,        // VK Video: the file sent to the entry's address
};

class PostGate {
public:
    virtual ~PostGate() = default;

    // Before the first byte of a request that can make the post exist, `step`. Returns once
    // the store holds that the post may be out. Throws PublishStopped when the post was
    // stopped meanwhile, and a PublishError when the store cannot take the mark: then
    // nothing is sent.
    virtual QCoro::Task<void> cross(PostStep step) = 0;
    // That request ended: `mayHaveTaken` false when the platform refused it or it did not
    // go out whole, so it put nothing out. Once one such request may have been taken, the
    // post may be out for good. An end without a cross before it (a failure before the
    // point of no return) changes nothing: the post fails as any other would.
    virtual void ended(bool mayHaveTaken) = 0;
};

} // namespace publish
