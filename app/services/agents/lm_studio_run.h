#pragma once
// The agent loop for a model served by a local LM Studio server: chat completions with
// six tools (read, write, edit, glob, grep, shell) that the program carries out itself.
// Requests go through the program's HTTP stack (app/services/net): answers of at most
// 16 MiB, redirects answered as they are.
#include "app/core/shell_env.h"
#include "app/services/agents/agent_run.h"
#include "support/json_text.h"

#include <chrono>
#include <memory>
#include <optional>

namespace core {
class ChildProcess;
} // namespace core

namespace net {
class CallStop;
}

namespace agents {

// The normalised base address of a configured LM Studio address (no trailing slash);
// the default local server when the text is empty or has no host.
QString lmStudioBase(const QString& configured);

struct LmModelList {
    bool ok = false;
    QStringList ids; // in the server's order, embedding models left out
    QString error;
};
inline constexpr std::chrono::milliseconds lmModelsLimit = std::chrono::seconds(6);
inline constexpr std::chrono::milliseconds lmAnswerLimit = std::chrono::seconds(1200);

// The models the server at `address` offers (GET <base>/models within `limit`).
QCoro::Task<LmModelList> lmStudioModels(QString address, std::chrono::milliseconds limit = lmModelsLimit);
// The setting lm_model, else the server's first model (then stored); none on failure.
QCoro::Task<std::optional<QString>> ensureLmStudioModel();

class LmStudioRun final : public AgentRun {
public:
    struct Options {
        std::chrono::milliseconds modelsLimit = lmModelsLimit; // the model list
        std::chrono::milliseconds answerLimit = lmAnswerLimit; // each stage of a chat request
    };

    // The longest tool result sent to the model; a longer one is cut and marked.
    static constexpr qsizetype resultLimit = 12000;

    LmStudioRun();
    explicit LmStudioRun(Options options);
    ~LmStudioRun() override;

    QCoro::Task<AgentOutcome> run(AgentRunRequest request, AgentCallbacks callbacks) override;
    QCoro::Task<void> stop() override;

    // The six tool descriptions sent with every request.
    static const support::Json& tools();
    // The normalised path when it is (inside) one of `allowed`, lexically; else none. Read,
    // Glob and Grep then go through the door from the allowed folder holding it.
    static std::optional<QString> resolve(const QString& path, const QString& base, const QStringList& allowed);
    // `resolve` for a write or edit, and the path's deepest existing ancestor, with its
    // links resolved, inside a writable folder's real path; a link as the last component
    // or at its ".tmp" name, and a folder on the way (a dangling link among them) that
    // leads out of the writable folder holding the path, are refused.
    static std::optional<QString> resolveForWrite(const QString& path, const QString& base,
                                                  const QStringList& writable);
    // "Glob" or "Grep" of `pattern` under `folder`, which lies in the allowed folder `door`:
    // every folder is listed and every file read through the door from `door`
    // (support::entriesInside, readInside), so no link inside leads out; a link given as
    // `folder` is refused. The result text for the model.
    static QString search(const QString& tool, const QString& pattern, const QString& door, const QString& folder);

    // Carries out one tool call; every failure becomes the result text.
    QCoro::Task<QString> runTool(QString name, support::Json args, const AgentRunRequest& request,
                                 const core::EnvMap& env);
    QCoro::Task<QString> runBash(QString command, QString workdir, core::EnvMap env);

private:
    struct ChatReply;
    QCoro::Task<ChatReply> chat(QString base, QString model, const support::Json& messages);

    Options _options;
    bool _stop = false;
    std::shared_ptr<core::ChildProcess> _shell;
    std::unique_ptr<net::CallStop> _request; // of the chat request in flight
};

} // namespace agents
