#include "app/core/WizardCallback.h"

#include "app/core/Texts.h"
#include "os/Logger.h"

namespace App {

namespace {

// What an error code says of a file or folder that could not be made or written.
const char* Reason(OS::ErrorCode code, bool isFile) {
    switch (code) {
        case OS::ErrorCode::DiskFull:
            return "insufficient space";
        case OS::ErrorCode::Denied:
            return "permission denied";
        case OS::ErrorCode::WriteProtected:
            return "write-protected";
        case OS::ErrorCode::InUse:
            return "in use by another application";
        case OS::ErrorCode::NotFound:
            // An input gone, or the folder of an output.
            return "no such file or folder";
        case OS::ErrorCode::InvalidDrive:
            return "invalid drive";
        case OS::ErrorCode::WriteFault:
            return "write error";
        case OS::ErrorCode::ReadFault:
            return "read error";
        case OS::ErrorCode::Exists:
            return "already exists";
        default:
            return isFile ? "could not be opened" : "could not be created";
    }
}

}  // namespace

void WizardCallback::BeginRun(bool encrypting, const std::string& container) {
    ResetDeclined();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unanswered.clear();
    m_encrypting = encrypting;
    m_container = container;
}

std::string WizardCallback::Unanswered() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unanswered;
}

void WizardCallback::StoppedUnanswered(std::string reason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_unanswered.empty())
        m_unanswered = std::move(reason);
}

std::optional<std::string> WizardCallback::AskText(const std::string& prompt, bool create) {
    OS::Trace t("WizardCallback::AskText()");
    const WorkClock::Held held(m_clock);
    return m_dialogs.AskKeyFile(prompt, create);
}

bool WizardCallback::ConfirmOverwrite(const std::string& path, bool readOnly,
                                      FCryptEng::OverwriteFlags& overwriteFlags) {
    OS::Trace t("WizardCallback::ConfirmOverwrite()");
    const WorkClock::Held held(m_clock);
    using FCryptEng::OverwriteFlags;
    const OverwriteFlags ask = readOnly ? OverwriteFlags::AskReadOnly : OverwriteFlags::Ask;
    const OverwriteFlags all =
        readOnly ? OverwriteFlags::YesToAllReadOnly : OverwriteFlags::YesToAll;
    const OverwriteFlags none =
        readOnly ? OverwriteFlags::NoToAllReadOnly : OverwriteFlags::NoToAll;
    const auto reply = m_dialogs.AskReplace(readOnly ? kOverwriteReadOnlyText : kOverwriteText,
                                            CompactPath(path, 40));
    switch (reply.answer) {
        case RunQuestions::Replace::Yes:
            return true;
        case RunQuestions::Replace::YesToAll:
            overwriteFlags = (overwriteFlags & ~ask) | all;
            return true;
        case RunQuestions::Replace::No:
            m_declined.store(true);
            return false;
        case RunQuestions::Replace::NoToAll:
            overwriteFlags = (overwriteFlags & ~ask) | none;
            m_declined.store(true);
            return false;
        case RunQuestions::Replace::Cancel:
            break;
    }
    if (reply.byNobody)
        StoppedUnanswered(Format(kUnansweredReplaceText, path.c_str()));
    m_status.Cancel();
    return false;
}

bool WizardCallback::ConfirmInputDeletion(const std::string* path,
                                          FCryptEng::InputDeletionMode mode) {
    OS::Trace t("WizardCallback::ConfirmInputDeletion()");
    const WorkClock::Held held(m_clock);
    using FCryptEng::InputDeletionMode;
    const char* verb = nullptr;
    switch (mode) {
        case InputDeletionMode::Recycle:
            verb = "recycle";
            break;
        case InputDeletionMode::Delete:
            verb = "delete";
            break;
        case InputDeletionMode::Overwrite:
            verb = "overwrite";
            break;
        case InputDeletionMode::Eradicate:
            verb = "eradicate";
            break;
        default:
            // Keep, or a mode unknown here: nothing is destroyed.
            return false;
    }
    // Named, so that a default that destroys is never agreed to blind.
    std::vector<std::string> names;
    if (path)
        names.push_back(*path);
    else if (m_inputs)
        names = m_inputs();
    std::string text = Format(kDeletionText, verb);
    if (!names.empty())
        text += "\n\n" + NamedFiles(names);
    // No is the default: a stray Enter must not destroy the inputs.
    const bool yes =
        m_dialogs.Show(text, kCaption, MessageBoxes::Icon::Question, MessageBoxes::Buttons::YesNo,
                       MessageBoxes::Answer::No) == MessageBoxes::Answer::Yes;
    if (!yes)
        m_deletionDeclined.store(true);
    return yes;
}

void WizardCallback::ReportDestroyFailed(bool eradicate) {
    OS::Trace t("WizardCallback::ReportDestroyFailed()");
    const WorkClock::Held held(m_clock);
    m_dialogs.Show(eradicate ? kNotEradicatedText : kNotOverwrittenText, kCaption,
                   MessageBoxes::Icon::Warning, MessageBoxes::Buttons::Ok,
                   MessageBoxes::Answer::Ok);
}

bool WizardCallback::RetryOpen(bool encrypting, bool isFile, const std::string& path,
                               OS::ErrorCode errorCode) {
    OS::Trace t("WizardCallback::RetryOpen()");
    const WorkClock::Held held(m_clock);
    (void)encrypting;  // the texts are the same both ways
    const char* text = nullptr;
    if (errorCode == OS::ErrorCode::InUse)
        text = kInUseText;
    else if (errorCode == OS::ErrorCode::WriteProtected)
        text = isFile ? kFileWriteProtectedText : kFolderWriteProtectedText;
    else
        text = isFile ? kFileOpenText : kFolderCreateText;
    const auto reply = m_dialogs.Ask(
        Format(text, EscapeControls(path).c_str()), kCaption, MessageBoxes::Icon::Warning,
        MessageBoxes::Buttons::RetryCancel, MessageBoxes::Answer::Retry);
    if (reply.answer == MessageBoxes::Answer::Retry)
        return true;
    if (reply.byNobody)
        StoppedUnanswered(Format(kUnansweredRetryText, path.c_str(), Reason(errorCode, isFile)));
    return false;
}

bool WizardCallback::RetryWrite(OS::ErrorCode errorCode) {
    OS::Trace t("WizardCallback::RetryWrite()");
    const WorkClock::Held held(m_clock);
    const auto reply =
        m_dialogs.Ask(errorCode == OS::ErrorCode::DiskFull ? kDiskFullText : kWriteErrorText,
                      kCaption, MessageBoxes::Icon::Warning, MessageBoxes::Buttons::RetryCancel,
                      MessageBoxes::Answer::Retry);
    if (reply.answer == MessageBoxes::Answer::Retry)
        return true;
    if (reply.byNobody) {
        // The question names no file: the container being made, or the file being decrypted.
        std::string file;
        bool encrypting = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            file = m_container;
            encrypting = m_encrypting;
        }
        if (!encrypting) {
            const char* item = m_status.itemName.load(std::memory_order_acquire);
            file = item ? item : std::string();
        }
        StoppedUnanswered(Format(kUnansweredRetryText, file.c_str(), Reason(errorCode, true)));
    }
    return false;
}

bool WizardCallback::ConfirmDeleteInsteadOfRecycle(std::size_t count) {
    OS::Trace t("WizardCallback::ConfirmDeleteInsteadOfRecycle()");
    const WorkClock::Held held(m_clock);
    // No is the default: files that stay where they were can still be deleted by hand.
    return m_dialogs.Show(Format(kRecycleFallbackText, count), kCaption,
                          MessageBoxes::Icon::Question, MessageBoxes::Buttons::YesNo,
                          MessageBoxes::Answer::No) == MessageBoxes::Answer::Yes;
}

}  // namespace App
