#include "app/session/Usage.h"

#include "app/core/ExitStatus.h"
#include "app/core/Options.h"
#include "app/core/Strings.h"

namespace App {

namespace {

// "cryvan -e [-c [FILE]] ...": every word the mode accepts, for a partial line stops on the page
// that lacks something.
std::string ModeSynopsis(Option mode, OptionPlace place) {
    const std::string head = std::string("  cryvan ") + FindOption(mode, kFirstWord)->spelling;
    std::string out;
    std::string line = head;
    for (const OptionRow& row : kOptions) {
        if (!(row.accepts & place) || (row.accepts & kFirstWord))
            continue;
        const std::string group = " [" + OptionSynopsis(row) + "]";
        if (line.size() + group.size() > 80) {
            out += line + "\n";
            line.assign(head.size(), ' ');
        }
        line += group;
    }
    return out + line + "\n";
}

// The wizard's words accepted in exactly the places `only` of the two modes.
std::string ModeWords(unsigned only) {
    std::string out;
    for (const OptionRow& row : kOptions) {
        const unsigned modes = row.accepts & (kEncryption | kDecryption);
        if (modes == only && !(row.accepts & kFirstWord))
            out += HangingIndent("  " + OptionSynopsis(row), row.help, 24);
    }
    return out;
}

}  // namespace

std::string UsageText(UsageFor frontEnd) {
    const bool terminal = frontEnd == UsageFor::Terminal;
    std::string text =
        "Usage: cryvan [OPTIONS] [ARGUMENTS]\n"
        "\n"
        "Encrypts files and folders into one container, or decrypts a container, through\n" +
        std::string(terminal ? "a wizard shown on the terminal. ARGUMENTS fill the wizard's pages; "
                               "a complete\ncommand line runs without a question.\n"
                             : "a wizard in a window. ARGUMENTS fill the wizard's pages; a "
                               "complete command line\nruns without a question.\n") +
        "\n" + ModeSynopsis(Option::Encrypt, kEncryption) +
        ModeSynopsis(Option::Decrypt, kDecryption) + "  cryvan -prefs\n" +
        "\n"
        "Options (before the arguments):\n" +
        OptionHelp(kFrontEnd) +
        "  --password-fd and --password-file replace -p; without any of the three the\n"
        "  password is asked for without echo.\n"
        "\n"
        "Arguments:\n" +
        OptionHelp(kFirstWord) + "After -e:\n" + ModeWords(kEncryption) + "After -d:\n" +
        ModeWords(kDecryption) + "After either:\n" + ModeWords(kEncryption | kDecryption);
    if (terminal)
        text +=
            "\n"
            "Each page lists its actions with a letter; Enter is Next. While a run goes:\n"
            "Ctrl+C cancels (after a question), 'g' and Enter toggles\n\"" +
            std::string(Text(StringId::RunInBackground)) +
            "\".\n"
            "\n"
            "Input that is not a terminal answers pages and questions alike, a line each;\n"
            "when it ends, questions take their safe answer and a page that needs input ends\n"
            "the program (status 4); a run stopped by a question nobody could answer (a full\n"
            "disk, a folder that may not be written) has failed (status 2).\n";
    return text + "\n" + ExitStatusHelp() +
           "  -prefs: 0 when the sheet closed with OK.\n"
           "\n"
           "Warnings and errors of every run are kept in $XDG_STATE_HOME/Tenvik-Labs/Cryvan/\n"
           "cryvan.log (by default under ~/.local/state); the setting\n"
           "\"LogFile\"=dword:00000000 turns it off.\n";
}

}  // namespace App
