// The engine's questions, put to the user through the front end's dialogs. Called on the
// worker thread during a run (and on the user-interface thread while a password is tried), so
// it holds nothing that changes besides the run's status record.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Questions.h"
#include "app/core/Strings.h"
#include "app/core/WorkClock.h"
#include "engine/OperationStatus.h"
#include "format/CryptorCallback.h"

namespace App {

class WizardCallback : public FCryptEng::CryptorCallback {
  public:
    static constexpr const char* kCaption = Text(StringId::AppName);
    static constexpr const char* kOverwriteText = Text(StringId::OverwriteQuestion);
    static constexpr const char* kOverwriteReadOnlyText = Text(StringId::OverwriteReadOnly);
    static constexpr const char* kDeletionText = Text(StringId::DeletionQuestion);
    static constexpr const char* kNotEradicatedText = Text(StringId::WizardCallbackNotEradicated);
    static constexpr const char* kNotOverwrittenText = Text(StringId::WizardCallbackNotOverwritten);
    static constexpr const char* kInUseText = Text(StringId::WizardCallbackInUse);
    static constexpr const char* kFileWriteProtectedText =
        Text(StringId::WizardCallbackFileWriteProtected);
    static constexpr const char* kFolderWriteProtectedText =
        Text(StringId::WizardCallbackFolderWriteProtected);
    static constexpr const char* kFileOpenText = Text(StringId::WizardCallbackFileOpen);
    static constexpr const char* kFolderCreateText = Text(StringId::WizardCallbackFolderCreate);
    static constexpr const char* kDiskFullText = Text(StringId::WizardCallbackDiskFull);
    static constexpr const char* kWriteErrorText = Text(StringId::WizardCallbackWriteError);
    static constexpr const char* kRecycleFallbackText =
        Text(StringId::WizardCallbackRecycleFallback);
    static constexpr const char* kUnansweredRetryText =
        Text(StringId::WizardCallbackUnansweredRetry);
    static constexpr const char* kUnansweredReplaceText =
        Text(StringId::WizardCallbackUnansweredReplace);

    // Both outlive this object.
    WizardCallback(RunQuestions& dialogs, FCryptEng::OperationStatus& status)
        : m_dialogs(dialogs), m_status(status) {}

    std::optional<std::string> AskText(const std::string& prompt, bool create) override;
    bool ConfirmOverwrite(const std::string& path, bool readOnly,
                          FCryptEng::OverwriteFlags& overwriteFlags) override;
    bool ConfirmInputDeletion(const std::string* path, FCryptEng::InputDeletionMode mode) override;
    void ReportDestroyFailed(bool eradicate) override;
    bool RetryOpen(bool encrypting, bool isFile, const std::string& path,
                   OS::ErrorCode errorCode) override;
    bool RetryWrite(OS::ErrorCode errorCode) override;
    bool ConfirmDeleteInsteadOfRecycle(std::size_t count) override;

    // A run begins: nothing declined or left unanswered yet. `encrypting` says which file a
    // write error is about: the container being made (`container`), else the stored file
    // being decrypted.
    void BeginRun(bool encrypting, const std::string& container);

    // The user answered No (or No to All) to replacing a file since the run began: the run
    // then did not write every stored file.
    bool Declined() const { return m_declined.load(); }

    // Why the run stopped when it was a question nobody could answer (a full disk, a folder
    // that may not be written, a file to replace) that stopped it: "<file>: <reason> (...)".
    // Empty when every question that stopped it was a person's answer. The run then failed,
    // where a person's Cancel cancels it.
    std::string Unanswered() const;
    // The user answered No to destroying the inputs since the last reset.
    bool DeletionDeclined() const { return m_deletionDeclined.load(); }
    void ResetDeclined() {
        m_declined.store(false);
        m_deletionDeclined.store(false);
    }

    // Held while a question is up, so the run's time counts only its work; may be null.
    void SetClock(WorkClock* clock) { m_clock = clock; }
    // The input files a run would destroy, for a question that names them when the engine
    // names none (the encryptor's). Called on the thread that asks.
    void SetInputLister(std::function<std::vector<std::string>()> lister) {
        m_inputs = std::move(lister);
    }

  private:
    // Keeps the first reason.
    void StoppedUnanswered(std::string reason);

    RunQuestions& m_dialogs;
    FCryptEng::OperationStatus& m_status;
    std::atomic<bool> m_declined{false};
    // Questions come from the worker and from the writer behind it.
    mutable std::mutex m_mutex;
    std::string m_unanswered;
    bool m_encrypting = true;
    std::string m_container;
    std::atomic<bool> m_deletionDeclined{false};
    WorkClock* m_clock = nullptr;
    std::function<std::vector<std::string>()> m_inputs;
};

}  // namespace App
