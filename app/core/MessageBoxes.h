// The one way the application shows a message box: a text, a caption, an icon, a set of
// buttons and the default one; the call blocks until the user answers. Implemented by each
// front end (app/text/, app/qt/) and, for tests, by a scripted answerer that records every box
// (tests/support/ScriptedMessageBoxes.h). Closing a box without a button answers Cancel, or
// No where there is no Cancel.
#pragma once

#include <string>

#include "app/core/Strings.h"

namespace App {

class MessageBoxes {
  public:
    enum class Icon { Error, Warning, Information, Question };
    enum class Buttons { Ok, OkCancel, RetryCancel, YesNo, YesNoCancel };
    enum class Answer { Ok, Cancel, Retry, Yes, No };

    virtual ~MessageBoxes() = default;

    // Closing a box without a button: Cancel, or No where there is no Cancel, or OK.
    static Answer SafeAnswer(Buttons buttons) {
        return buttons == Buttons::Ok      ? Answer::Ok
               : buttons == Buttons::YesNo ? Answer::No
                                           : Answer::Cancel;
    }
    virtual Answer Show(const std::string& text, const std::string& caption, Icon icon,
                        Buttons buttons, Answer defaultButton) = 0;
    // A refused command line: `why` names the argument at fault, `usage` is the whole usage in
    // columns aligned for a fixed-width font. A front end whose user reads the error stream,
    // where both were written already, shows nothing.
    virtual void ShowUsage(const std::string& why, const std::string& usage) {
        Show(why + "\n\n" + usage, Text(StringId::ErrorCaption), Icon::Error, Buttons::Ok,
             Answer::Ok);
    }
    // Nobody is there to answer: every box now takes its safe answer at once (input that has
    // ended, no terminal). Asked on the thread that shows the boxes, after one was answered.
    virtual bool NobodyAnswers() const { return false; }
};

}  // namespace App
