#include "app/core/WizardCallback.h"

#include "app/core/Texts.h"
#include "os/Logger.h"

namespace App {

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
    switch (m_dialogs.ConfirmReplace(readOnly ? kOverwriteReadOnlyText : kOverwriteText,
                                     CompactPath(path, 40))) {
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
    return m_dialogs.Show(Format(text, path.c_str()), kCaption, MessageBoxes::Icon::Warning,
                          MessageBoxes::Buttons::RetryCancel,
                          MessageBoxes::Answer::Retry) == MessageBoxes::Answer::Retry;
}

bool WizardCallback::RetryWrite(OS::ErrorCode errorCode) {
    OS::Trace t("WizardCallback::RetryWrite()");
    const WorkClock::Held held(m_clock);
    return m_dialogs.Show(errorCode == OS::ErrorCode::DiskFull ? kDiskFullText : kWriteErrorText,
                          kCaption, MessageBoxes::Icon::Warning, MessageBoxes::Buttons::RetryCancel,
                          MessageBoxes::Answer::Retry) == MessageBoxes::Answer::Retry;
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
