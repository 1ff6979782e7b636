#include "app/core/HandoverQuestions.h"

namespace App {

MessageBoxes::Answer HandoverQuestions::Show(const std::string& text, const std::string& caption,
                                             Icon icon, Buttons buttons, Answer defaultButton) {
    return Ask(text, caption, icon, buttons, defaultButton).answer;
}

RunQuestions::Replace HandoverQuestions::ConfirmReplace(const std::string& text,
                                                        const std::string& path40) {
    return AskReplace(text, path40).answer;
}

RunQuestions::Reply<MessageBoxes::Answer> HandoverQuestions::Ask(const std::string& text,
                                                                 const std::string& caption,
                                                                 Icon icon, Buttons buttons,
                                                                 Answer defaultButton) {
    using T = Reply<Answer>;
    return m_handover.Ask<T>([&] { return m_ui.Ask(text, caption, icon, buttons, defaultButton); },
                             [&] {
                                 return T{SafeAnswer(buttons), false};
                             });
}

RunQuestions::Reply<RunQuestions::Replace> HandoverQuestions::AskReplace(
    const std::string& text, const std::string& path40) {
    using T = Reply<Replace>;
    return m_handover.Ask<T>([&] { return m_ui.AskReplace(text, path40); },
                             [] {
                                 return T{Replace::Cancel, false};
                             });
}

std::optional<std::string> HandoverQuestions::AskKeyFile(const std::string& administrator,
                                                         bool create) {
    using T = std::optional<std::string>;
    return m_handover.Ask<T>([&] { return m_ui.AskKeyFile(administrator, create); },
                             [] { return T(); });
}

std::optional<Secret> HandoverQuestions::AskAdministratorPassword(const std::string& stillNeeded) {
    using T = std::optional<Secret>;
    return m_handover.Ask<T>([&] { return m_ui.AskAdministratorPassword(stillNeeded); },
                             [] { return T(); });
}

}  // namespace App
