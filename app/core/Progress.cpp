#include "app/core/Progress.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/core/Strings.h"
#include "app/core/Texts.h"
#include "os/Logger.h"
#include "os/PendingRecord.h"

namespace App {
namespace {

using FCryptEng::OperationState;

std::string Percent(std::uint32_t p) {
    return Format(" (%d%%)", int(p));
}

std::string BaseName(const std::string& path) {
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

std::string ProgressTitle(const Snapshot& s) {
    const int p = int(s.overallPercent);
    switch (s.state) {
        case OperationState::Idle:
            return std::string();
        case OperationState::Encrypting:
            return Format("Encrypting - %d%%", p);
        case OperationState::Decrypting:
            return Format("Decrypting - %d%%", p);
        case OperationState::Recycling:
            return Format("Moving to the trash - %d%%", p);
        case OperationState::Deleting:
            return Format("Deleting - %d%%", p);
        case OperationState::Overwriting:
            return Format("Overwriting - %d%%", p);
        case OperationState::Eradicating:
            return Format("Eradicating - %d%%", p);
        case OperationState::Verifying:
            return Format("Verifying - %d%%", p);
        case OperationState::Finished:
            return Format("Finished - %d%%", p);
        case OperationState::Failed:
            return "Unexpected Error!";
    }
    return std::string();
}

std::string ItemLine(const Snapshot& s) {
    const char* format = nullptr;
    switch (s.state) {
        case OperationState::Encrypting:
            format = "Encrypting file:  %s";
            break;
        case OperationState::Decrypting:
            format = "Decrypting file:  %s";
            break;
        case OperationState::Overwriting:
            format = "Overwriting file:  %s";
            break;
        case OperationState::Eradicating:
            format = "Eradicating file:  %s";
            break;
        case OperationState::Verifying:
            format = "Verifying file:  %s";
            break;
        default:
            return std::string();
    }
    return Format(format, CompactPath(s.itemName, 40).c_str());
}

namespace {

// A clock reading: "0:07", "12:34", "1:02:03".
std::string Clock(std::uint64_t ms) {
    const std::uint64_t total = ms / 1000;
    const auto h = static_cast<int>(total / 3600), m = static_cast<int>(total / 60 % 60),
               sec = static_cast<int>(total % 60);
    return h > 0 ? Format("%d:%02d:%02d", h, m, sec) : Format("%d:%02d", m, sec);
}

}  // namespace

std::string TimesText(const Snapshot& s, bool running) {
    if (s.state == FCryptEng::OperationState::Idle)
        return std::string();
    std::string out = "Elapsed " + Clock(s.elapsedMs);
    if (running && s.elapsedMs >= 3000 && s.readSoFar > 0 && s.readSoFar < s.readTotal) {
        const double left =
            double(s.elapsedMs) * double(s.readTotal - s.readSoFar) / double(s.readSoFar);
        // Rounded up to whole seconds: "0:00 left" while work remains would be wrong.
        out += ", about " + Clock(static_cast<std::uint64_t>(left) + 999) + " left";
    }
    return out;
}

std::string OverallText(const Snapshot& s, bool encrypting) {
    if (s.state == OperationState::Idle)
        return std::string();
    // Shredding reads nothing: it overwrites what the files hold.
    if (s.shredding)
        return Format("%s in %d file%s", SizeText(s.readTotal).c_str(), int(s.fileCount),
                      s.fileCount == 1 ? "" : "s") +
               Percent(s.overallPercent);
    if (encrypting)
        return "Read " + SizeText(s.readSoFar) + " of " + SizeText(s.readTotal) +
               Percent(s.overallPercent);
    return "Written " + SizeText(s.writtenSoFar) + " of " + SizeText(s.writeTotal) +
           Percent(s.overallPercent);
}

std::string ItemText(const Snapshot& s) {
    switch (s.state) {
        case OperationState::Idle:
            return std::string();
        case OperationState::Encrypting:
            return "Read " + SizeText(s.itemRead) + " of " + SizeText(s.itemSize) +
                   Percent(s.itemPercent);
        case OperationState::Decrypting:
            return "Written " + SizeText(s.itemWritten) + " of " + SizeText(s.itemOutSize) +
                   Percent(s.itemPercent);
        default:
            return Format("(%d%%)", int(s.itemPercent));
    }
}

ItemLayout LayoutFor(std::size_t selectedCount, std::size_t allCount) {
    ItemLayout layout;
    layout.hideItem = selectedCount == 1;
    layout.lineInOverallLabel = allCount == 1;
    return layout;
}

ProgressDisplay::Update ProgressDisplay::Tick(const Snapshot& s, bool encrypting, bool minimized,
                                              bool running) {
    Update u;
    if (minimized) {
        u.title = ProgressTitle(s);
        m_wasMinimized = true;
        return u;
    }
    if (m_wasMinimized)
        u.title = Text(StringId::AppName);
    m_wasMinimized = false;
    if (m_first || s.itemNumber != m_lastItem || s.state != m_lastState) {
        m_lastItem = s.itemNumber;
        m_lastState = s.state;
        m_itemLine = ItemLine(s);
    }
    m_first = false;
    u.controls = true;
    u.itemLine = m_itemLine;
    u.overallText = OverallText(s, encrypting);
    u.itemText = ItemText(s);
    u.overallBar = s.overallPercent;
    u.itemBar = s.itemPercent;
    u.toEndPage = !running;
    return u;
}

namespace {

using FCryptEng::InputDeletionMode;

// "1 file", "3 files".
std::string Counted(std::uint32_t n, const char* one, const char* many) {
    return Format("%u %s", unsigned(n), n == 1 ? one : many);
}

// "3 files, 1 folder\n(2.00 MB)\n".
std::string FilesAndFolders(const Snapshot& s, std::uint64_t bytes) {
    return Format("%s, %s\n(%s)\n", Counted(s.fileCount, "file", "files").c_str(),
                  Counted(s.folderCount, "folder", "folders").c_str(), SizeText(bytes).c_str());
}

// The warnings below tell why something was kept; the note points there when there are any.
std::string SeeBelow(const EndFacts& f) {
    return f.warnings.empty() ? "." : " (see below).";
}

// What became of the inputs of a finished run, in one sentence; empty when they were to stay.
std::string InputsNote(const EndFacts& f) {
    const char* done = nullptr;
    const char* verb = nullptr;
    switch (f.deletion) {
        case InputDeletionMode::Keep:
            return std::string();
        case InputDeletionMode::Recycle:
            done = "moved to the trash";
            verb = "move";
            break;
        case InputDeletionMode::Delete:
            done = "deleted";
            verb = "delete";
            break;
        case InputDeletionMode::Overwrite:
            done = "overwritten and deleted";
            verb = "overwrite";
            break;
        case InputDeletionMode::Eradicate:
            done = "eradicated";
            verb = "eradicate";
            break;
    }
    const std::string trash = f.deletion == InputDeletionMode::Recycle ? " to the trash" : "";
    if (!f.encrypting) {
        if (f.inputsRemoved > 0)
            return Format("The encrypted file was %s.", done);
        if (f.deletionDeclined)
            return Format("The encrypted file was kept: you chose not to %s it%s.", verb,
                          trash.c_str());
        return "The encrypted file was kept" + SeeBelow(f);
    }
    const std::uint32_t total = f.snapshot.fileCount;
    if (f.inputsRemoved > 0 && f.inputsRemoved >= total)
        return total == 1 ? Format("The input file was %s.", done)
                          : Format("The %u input files were %s.", unsigned(total), done);
    if (f.inputsRemoved > 0)
        return Format("%u of the %u input files were %s; the others were kept",
                      unsigned(f.inputsRemoved), unsigned(total), done) +
               SeeBelow(f);
    if (f.deletionDeclined)
        return Format("The input files were kept: you chose not to %s them%s.", verb,
                      trash.c_str());
    return "The input files were kept" + SeeBelow(f);
}

// The folders the run made for its output, so that a mistyped name is noticed.
std::string FoldersNote(const EndFacts& f) {
    if (f.foldersCreated.empty())
        return std::string();
    std::string list;
    for (const std::string& folder : f.foldersCreated)
        list += (list.empty() ? "" : ", ") + folder;
    return Format("%s %s for the %s.",
                  f.foldersCreated.size() == 1 ? "Made the folder" : "Made the folders",
                  list.c_str(), f.encrypting ? "encrypted file" : "decrypted files");
}

EndSummary SummarizeShred(const EndFacts& f) {
    EndSummary out;
    const char* done = f.eradicating ? "eradicated" : "overwritten";
    if (f.failed) {
        out.message = "The shredding failed.";
        out.reason = f.failure;
        return out;
    }
    if (f.cancelled) {
        out.message = Format(
            "Shredding has been cancelled. Files already %s cannot be recovered; "
            "the others are as they were.",
            done);
        return out;
    }
    const Snapshot& s = f.snapshot;
    const bool one = s.fileCount == 1;
    out.showDetails = true;
    out.message = Format(one ? "Your file has been %s.\n" : "Your files have been %s.\n", done);
    out.input =
        one ? Format("%s\n(%s)\n", CompactPath(f.firstFile).c_str(), SizeText(s.readTotal).c_str())
            : FilesAndFolders(s, s.readTotal);
    out.output = "None: nothing is written\n";
    out.time = Format("%s\n", TimeText(s.elapsedMs).c_str());
    if (f.inputsRemoved < s.fileCount)
        out.notes.push_back(Format("%u of the %u files were %s; the others were kept",
                                   unsigned(f.inputsRemoved), unsigned(s.fileCount), done) +
                            SeeBelow(f));
    out.warnings = f.warnings;
    return out;
}

}  // namespace

EndSummary Summarize(const EndFacts& f) {
    if (f.shredding)
        return SummarizeShred(f);
    EndSummary out;
    if (f.failed) {
        // With the run's own reason the failure is no longer "unexpected": say what it was.
        if (f.failure.empty())
            out.message =
                Text(f.encrypting ? StringId::EncryptionFailed : StringId::DecryptionFailed);
        else
            out.message = f.encrypting ? "The encryption failed." : "The decryption failed.";
        out.reason = f.failure;
        return out;
    }
    if (f.cancelled) {
        out.message = f.encrypting ? "The file encryption operation has been cancelled."
                                   : "The file decryption operation has been cancelled.";
        return out;
    }
    const Snapshot& s = f.snapshot;
    // One file on its own: a folder around it makes it a set of files.
    const bool one = s.fileCount == 1 && s.folderCount == 0;
    out.showDetails = true;
    if (f.encrypting) {
        out.message = one ? "Your file has been encrypted.\n" : "Your files have been encrypted.\n";
        out.input = one ? Format("%s\n(%s)\n", CompactPath(f.firstFile).c_str(),
                                 SizeText(s.readSoFar).c_str())
                        : FilesAndFolders(s, s.readSoFar);
        // What is on the disk: a self-decrypting container's program is part of it.
        const std::uint64_t size = f.cipherSize ? f.cipherSize : s.writtenSoFar;
        out.output =
            Format("%s\n(%s)\n", CompactPath(f.cipherFile).c_str(), SizeText(size).c_str());
    } else {
        out.input = Format("%s\n(%s of %s used)\n", CompactPath(f.cipherFile).c_str(),
                           SizeText(s.readSoFar).c_str(), SizeText(s.readTotal).c_str());
        const std::string written = f.firstWritten.empty() ? f.firstFile : f.firstWritten;
        if (s.fileCount == 0 && s.folderCount == 0) {
            out.message = "No file has been decrypted.\n";
            out.output = "None\n";
        } else {
            out.message =
                one ? "Your file has been decrypted.\n" : "Your files have been decrypted.\n";
            out.output = one ? Format("%s\n(%s)\n", CompactPath(BaseName(written)).c_str(),
                                      SizeText(s.writtenSoFar).c_str())
                             : FilesAndFolders(s, s.writtenSoFar);
        }
        if (f.skipped > 0)
            out.notes.push_back(
                f.skipped == 1
                    ? std::string("1 file was not written: you chose to keep the file already "
                                  "there.")
                    : Format("%u files were not written: you chose to keep the files already "
                             "there.",
                             unsigned(f.skipped)));
    }
    std::string speed;
    if (s.elapsedMs >= 5 && s.writtenSoFar >= 1000)
        speed = SpeedText(f.encrypting ? s.readSoFar : s.writtenSoFar, s.elapsedMs);
    out.time = Format("%s%s\n", TimeText(s.elapsedMs).c_str(), speed.c_str());
    for (const std::string& note : {InputsNote(f), FoldersNote(f)})
        if (!note.empty())
            out.notes.push_back(note);
    out.warnings = f.warnings;
    return out;
}

std::string LeftoversText(const std::vector<std::string>& removed) {
    if (removed.empty())
        return std::string();
    if (removed.size() == 1)
        return "Removed a file an interrupted earlier run had left: " + removed.front();
    std::vector<std::string> folders;
    for (const std::string& name : removed) {
        const std::size_t cut = name.rfind('/');
        const std::string folder = cut == 0 ? "/" : name.substr(0, cut);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    constexpr std::size_t kNamed = 3;
    std::string where;
    for (std::size_t i = 0; i < folders.size() && i < kNamed; ++i)
        where += (i ? ", " : "") + folders[i];
    if (folders.size() > kNamed)
        where += Format(" and %zu more folders", folders.size() - kNamed);
    return Format("Removed %zu files interrupted earlier runs had left, in %s", removed.size(),
                  where.c_str());
}

std::string LeftoversText() {
    return LeftoversText(OS::PendingRecord::RemovedLeftovers());
}

EndFacts FactsOf(OperationRunner& runner) {
    OS::Trace t("FactsOf()");
    EndFacts f;
    f.encrypting = runner.IsEncrypting();
    f.shredding = runner.IsShredding();
    f.eradicating =
        f.shredding && runner.Cryptor().DeletionMode() == FCryptEng::InputDeletionMode::Eradicate;
    f.failed = runner.RunFailed();
    f.cancelled = runner.RunCancelled();
    f.snapshot = runner.Snapshot();
    bool isFolder = false;
    if (runner.PlainFileCount(true) > 0)
        f.firstFile = runner.PlainFile(0, isFolder, true).value_or(std::string());
    f.cipherFile = runner.CipherPath().value_or(runner.CipherFile().value_or(std::string()));
    f.failure = runner.Failure();
    if (!f.cancelled)
        f.warnings = runner.Warnings();
    const FCryptEng::OperationStatus& status = runner.Status();
    f.deletion = runner.Cryptor().DeletionMode();
    f.inputsRemoved = status.inputsRemoved.load(std::memory_order_relaxed);
    f.deletionDeclined = runner.Callback().DeletionDeclined();
    f.skipped = status.skippedCount.load(std::memory_order_relaxed);
    if (!runner.IsRunning()) {
        // Written by the worker only, and it has ended.
        f.firstWritten = status.firstWritten;
        f.foldersCreated = runner.FoldersCreated();
    }
    if (f.encrypting && !f.failed && !f.cancelled && !f.cipherFile.empty()) {
        std::error_code ec;
        const std::uintmax_t size =
            std::filesystem::file_size(std::filesystem::u8path(f.cipherFile), ec);
        if (!ec)
            f.cipherSize = size;
    }
    return f;
}

bool AllowCancel(OperationRunner& runner, MessageBoxes& boxes) {
    OS::Trace t("AllowCancel()");
    if (!runner.IsRunning())
        return true;
    runner.Pause(true);
    const bool yes = boxes.Show(Text(StringId::CancelQuestion), Text(StringId::AppName),
                                MessageBoxes::Icon::Question, MessageBoxes::Buttons::YesNo,
                                MessageBoxes::Answer::No) == MessageBoxes::Answer::Yes;
    if (yes)
        runner.RequestCancel();
    runner.Pause(false);
    return yes;
}

}  // namespace App
