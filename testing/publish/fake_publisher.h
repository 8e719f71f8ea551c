#pragma once
// A scriptable Publisher for tests. Each publish or verify call takes the next step of
// its script (an empty script: a plain success, and "not out yet" for verify): the step
// reports progress, an upload state and renewed secrets, then gives its result, throws its
// error, reports progress every few milliseconds until the queue stops it, or waits until
// the test releases it (reporting progress through `progress` meanwhile). A step that
// `crosses` passes the queue's gate (post_gate.h) before its progress, as the request that
// can make the post exist, and ends it as taken unless `refusedAtGate`. Every call is
// recorded, but a reschedule only with `movesPosts` (as only YouTube moves a post).
#include "app/services/publish/post_gate.h"
#include "app/services/publish/publisher.h"

#include <QList>
#include <chrono>
#include <exception>
#include <optional>
#include <qcoro/qcorotimer.h>

namespace publish_testing {

struct FakeStep {
    QList<double> progress;
    std::optional<models::TextMap> uploadState;
    std::optional<models::TextMap> secrets;
    std::optional<publish::PublishResult> result; // verify: none means not out yet
    std::exception_ptr error;
    bool waitUntilStopped = false;
    bool waitUntilReleased = false; // until the test sets `released`
    std::optional<publish::PostStep> crosses; // the point of no return it passes, if any
    bool refusedAtGate = false; // the platform refused that request: nothing went out
};

struct FakeCall {
    QString op; // "check", "login", "publish", "verify", "reschedule"
    publish::PublishItem item;
    publish::PublishTarget target;
    models::TextMap secrets;
    QString remoteId;
    QDateTime at;
};

class FakePublisher : public publish::Publisher {
public:
    explicit FakePublisher(QString platform, QStringList secretKeys = {QStringLiteral("token")},
                           bool canVerify = false)
        : _platform(std::move(platform)), _keys(std::move(secretKeys)), _canVerify(canVerify)
    {
    }

    QString platform() const override { return _platform; }
    QStringList secretKeys() const override { return _keys; }
    bool canVerify() const override { return _canVerify; }

    QCoro::Task<publish::CheckResult> check(publish::PublishTarget target, models::TextMap secrets,
                                            SecretsCallback) override
    {
        calls << FakeCall{QStringLiteral("check"), {}, target, secrets, {}, {}};
        co_return checkResult;
    }

    QCoro::Task<publish::PublishResult> publish(publish::PublishItem item, publish::PublishTarget target,
                                                models::TextMap secrets, UploadStateCallback onUploadState,
                                                ProgressCallback onProgress,
                                                SecretsCallback onSecrets) override
    {
        calls << FakeCall{QStringLiteral("publish"), item, target, secrets, {}, {}};
        const FakeStep step = publishSteps.isEmpty() ? FakeStep{} : publishSteps.takeFirst();
        progress = onProgress;
        co_await play(step, onUploadState, onProgress, onSecrets, target.gate);
        co_return step.result.value_or(publish::PublishResult{QStringLiteral("https://example.test/v"),
                                                              QStringLiteral("remote-1"), false, {}});
    }

    QCoro::Task<std::optional<publish::PublishResult>> verify(publish::PublishItem item, models::TextMap secrets,
                                                              QString remoteId,
                                                              SecretsCallback onSecrets) override
    {
        calls << FakeCall{QStringLiteral("verify"), item, {}, secrets, remoteId, {}};
        const FakeStep step = verifySteps.isEmpty() ? FakeStep{} : verifySteps.takeFirst();
        co_await play(step, {}, {}, onSecrets);
        co_return step.result;
    }

    QCoro::Task<void> reschedule(QString remoteId, QDateTime at, models::TextMap secrets, SecretsCallback onSecrets) override
    {
        if (!movesPosts) {
            co_await Publisher::reschedule(remoteId, at, secrets, onSecrets); // the base: nothing
            co_return;
        }
        calls << FakeCall{QStringLiteral("reschedule"), {}, {}, secrets, remoteId, at};
        if (rescheduleError)
            std::rethrow_exception(rescheduleError);
        co_return;
    }

    bool movesPosts = false; // reschedule moves a post (YouTube); otherwise the base's nothing
    QList<FakeStep> publishSteps;
    QList<FakeStep> verifySteps;
    publish::CheckResult checkResult;
    std::exception_ptr rescheduleError;
    QList<FakeCall> calls;
    ProgressCallback progress; // of the latest publish call, for reports the test makes
    bool released = false;

private:
    QCoro::Task<void> play(FakeStep step, UploadStateCallback onUploadState, ProgressCallback onProgress,
                           SecretsCallback onSecrets, publish::PostGate* gate = nullptr)
    {
        if (step.uploadState && onUploadState)
            onUploadState(*step.uploadState);
        if (step.secrets && onSecrets)
            onSecrets(*step.secrets);
        const bool crosses = gate && step.crosses;
        if (crosses)
            co_await gate->cross(*step.crosses);
        for (double value : step.progress)
            if (onProgress)
                onProgress(value);
        while (step.waitUntilStopped && onProgress) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            onProgress(step.progress.isEmpty() ? 0.5 : step.progress.last());
        }
        while (step.waitUntilReleased && !released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (crosses)
            gate->ended(!step.refusedAtGate);
        if (step.error)
            std::rethrow_exception(step.error);
    }

    QString _platform;
    QStringList _keys;
    bool _canVerify;
};

} // namespace publish_testing
