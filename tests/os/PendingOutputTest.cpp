// Outputs that appear only when complete: anonymous files where the file system has them, short
// temporary names elsewhere, names as long as a folder holds, owner-only until in place, and
// what a killed run left removed by the user's next output, whatever folder that goes to.
#include "os/PendingOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "os/PendingRecord.h"

#include "support/TempDir.h"

namespace {

using cryvan_test::ReadText;
using cryvan_test::TempDir;
using cryvan_test::WriteText;
using OS::PendingOutput;
namespace fs = std::filesystem;

// Forces outputs under temporary names for as long as it lives.
class NamedTemporaries {
  public:
    explicit NamedTemporaries(bool on) : m_on(on) {
        if (m_on)
            setenv(PendingOutput::kNamedTemporariesVariable, "1", 1);
    }
    ~NamedTemporaries() {
        if (m_on)
            unsetenv(PendingOutput::kNamedTemporariesVariable);
    }
    NamedTemporaries(const NamedTemporaries&) = delete;
    NamedTemporaries& operator=(const NamedTemporaries&) = delete;

  private:
    bool m_on;
};

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

bool AnonymousFilesWork(const std::string& folder) {
    const OS::Descriptor fd(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    return fd.Valid() && access("/proc/self/fd", X_OK) == 0;
}

void Write(PendingOutput& out, const std::string& text) {
    out.File().Write(text.data(), text.size());
}

struct OutputCase {
    const char* what;
    bool named;  // the fallback forced
    std::size_t nameLength;
    std::uint32_t attributes;
    bool executable;
};

class Outputs : public ::testing::TestWithParam<OutputCase> {};

// A previous file of the final name stays whole until Commit; the output has no name, or one
// short temporary name, meanwhile; the final name may be as long as a folder holds.
TEST_P(Outputs, AppearOnlyAtCommitUnderAnyName) {
    const OutputCase& c = GetParam();
    TempDir dir;
    if (!c.named && !AnonymousFilesWork(dir.Path()))
        GTEST_SKIP() << "no anonymous files in " << dir.Path();
    const NamedTemporaries force(c.named);
    const std::string name(c.nameLength, 'n');
    WriteText(dir / name, "previous");

    PendingOutput out(dir / name, c.attributes);
    out.SetExecutable(c.executable);
    out.Open();
    EXPECT_EQ(out.Anonymous(), !c.named);
    Write(out, "the new content");

    std::set<std::string> during = Names(dir.Path());
    ASSERT_EQ(during.erase(name), 1u);
    if (c.named) {
        ASSERT_EQ(during.size(), 1u);
        const std::string temporary = *during.begin();
        EXPECT_TRUE(PendingOutput::IsTemporaryName(temporary)) << temporary;
        EXPECT_LE(temporary.size(), 32u);
    } else {
        EXPECT_TRUE(during.empty()) << *during.begin();
    }
    EXPECT_EQ(ReadText(dir / name), "previous");

    out.Commit();
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{name});
    EXPECT_EQ(ReadText(dir / name), "the new content");
    struct stat st {};
    ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IWUSR) == 0, (c.attributes & OS::ATTR_READONLY) != 0);
    EXPECT_EQ((st.st_mode & S_IXUSR) != 0, c.executable);
}

INSTANTIATE_TEST_SUITE_P(
    PendingOutput, Outputs,
    ::testing::Values(OutputCase{"anonymous", false, 8, 0, false},
                      OutputCase{"anonymous_longest_name", false, NAME_MAX, 0, false},
                      OutputCase{"anonymous_read_only", false, 8, OS::ATTR_READONLY, false},
                      OutputCase{"anonymous_executable", false, NAME_MAX, 0, true},
                      OutputCase{"named", true, 8, 0, false},
                      OutputCase{"named_longest_name", true, NAME_MAX, 0, false},
                      OutputCase{"named_read_only", true, NAME_MAX, OS::ATTR_READONLY, false},
                      OutputCase{"named_executable", true, 8, 0, true}),
    [](const auto& test) { return std::string(test.param.what); });

// Given up (a failure, a cancel), the output leaves nothing and the previous file as it was.
TEST(PendingOutput, DiscardedLeavesOnlyThePreviousFile) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "anonymous");
        TempDir dir;
        const NamedTemporaries force(named);
        WriteText(dir / "f", "previous");
        {
            PendingOutput out(dir / "f", OS::ATTR_READONLY);
            out.Open();
            Write(out, "half");
        }
        EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"f"});
        EXPECT_EQ(ReadText(dir / "f"), "previous");
    }
}

// A name no folder can hold is refused before anything is made, with a reason that says so.
TEST(PendingOutput, NamesTooLongAreRefusedBeforeAnythingIsMade) {
    TempDir dir;
    const std::string deep = dir / std::string(NAME_MAX, 'd') + "/";
    std::string pastPathMax = deep;
    while (pastPathMax.size() < PATH_MAX)
        pastPathMax += std::string(NAME_MAX, 'p') + "/";
    for (const std::string& name : {dir / std::string(NAME_MAX + 1, 'n'),
                                    deep + std::string(NAME_MAX + 1, 'n'), pastPathMax + "f"}) {
        for (const bool named : {false, true}) {
            const NamedTemporaries force(named);
            PendingOutput out(name);
            try {
                out.Open();
                ADD_FAILURE() << "opened " << name.size() << " bytes";
            } catch (const OS::File::NameTooLong& e) {
                EXPECT_STREQ(e.what(), "File name too long");
            }
        }
    }
    EXPECT_TRUE(Names(dir.Path()).empty());
}

// A record of pending names of the test's own while it lives: the user's is neither read nor
// written.
class OwnRecord {
  public:
    OwnRecord() { OS::PendingRecord::SetFolder(Folder()); }
    ~OwnRecord() { OS::PendingRecord::SetFolder(""); }
    OwnRecord(const OwnRecord&) = delete;
    OwnRecord& operator=(const OwnRecord&) = delete;
    std::string Folder() const { return m_dir / "records"; }

  private:
    TempDir m_dir;
};

// Sets the umask for as long as it lives.
class Umask {
  public:
    explicit Umask(mode_t mask) : m_old(umask(mask)) {}
    ~Umask() { umask(m_old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t m_old;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// The one temporary name in the folder, or "".
std::string TemporaryIn(const std::string& folder) {
    for (const std::string& name : Names(folder))
        if (PendingOutput::IsTemporaryName(name))
            return name;
    return std::string();
}

// The mode of the anonymous file this process has open in `folder`, or 07777.
mode_t AnonymousModeIn(const std::string& folder) {
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        struct stat st {};
        // stat follows the entry to the open file.
        if (!ec && target.rfind(folder + "/#", 0) == 0 && stat(e.path().c_str(), &st) == 0)
            return st.st_mode & 07777;
    }
    return 07777;
}

struct ModeCase {
    const char* what;
    bool named;
    std::uint32_t attributes;
    bool executable;
    mode_t chosen;  // set by the writer, 0 for none
    mode_t final;   // under umask 022
};

// Nobody but the owner can read an output until it has its final name; then it gets the mode
// the umask gives, less what its attributes take away, or the one its writer chose.
TEST(PendingOutput, OutputsAreTheOwnersAloneUntilInPlace) {
    const std::vector<ModeCase> cases = {
        {"anonymous", false, 0, false, 0, 0644},
        {"anonymous, read-only", false, OS::ATTR_READONLY, false, 0, 0444},
        {"anonymous, executable", false, 0, true, 0, 0755},
        {"named", true, 0, false, 0, 0644},
        {"named, read-only, executable", true, OS::ATTR_READONLY, true, 0, 0555},
        {"named, a mode chosen", true, 0, false, 0640, 0640},
    };
    const OwnRecord record;
    const Umask mask(022);
    for (const ModeCase& c : cases) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (replacing ? ", replacing a file" : ""));
            TempDir dir;
            if (!c.named && !AnonymousFilesWork(dir.Path()))
                continue;
            const NamedTemporaries force(c.named);
            if (replacing)
                WriteText(dir / "out", "previous");
            PendingOutput out(dir / "out", c.attributes);
            out.SetExecutable(c.executable);
            out.Open();
            if (c.chosen)
                out.File().SetPermissions(c.chosen);
            Write(out, "plain text");
            const std::string temporary = TemporaryIn(dir.Path());
            EXPECT_EQ(temporary.empty(), !c.named);
            EXPECT_EQ(c.named ? ModeOf(dir / temporary) : AnonymousModeIn(dir.Path()), 0600u);
            out.Commit();
            EXPECT_EQ(ModeOf(dir / "out"), c.final);
            EXPECT_EQ(ReadText(dir / "out"), "plain text");
        }
    }
    // Every name that was pending is cleared: the record goes with the run.
    OS::PendingRecord::Finish();
    EXPECT_TRUE(Names(record.Folder()).empty());
}

// A name only looks like ours: no run recorded it, so it is nobody's leftover.
TEST(PendingOutput, AFileNamedLikeATemporaryThatNoRunRecordedStays) {
    const OwnRecord record;
    TempDir dir;
    const std::string lookalike = ".cryvan-0123456789abcdef";
    WriteText(dir / lookalike, "someone's own file");
    const struct timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / lookalike).c_str(), longAgo, 0), 0);
    for (const bool named : {false, true}) {
        const NamedTemporaries force(named);
        PendingOutput out(dir / "output");
        out.Open();
        Write(out, "new");
        out.Commit();
    }
    EXPECT_EQ(ReadText(dir / lookalike), "someone's own file");
    EXPECT_TRUE(OS::PendingRecord::RemovedLeftovers().empty());
}

// In a child process: starts an output under a temporary name in each folder, then is killed
// or, `alive`, says so through `ready` and waits to be.
pid_t WriteAndDie(const std::vector<std::string>& folders, int ready = -1) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    setenv(PendingOutput::kNamedTemporariesVariable, "1", 1);
    for (const std::string& folder : folders) {
        auto* out = new PendingOutput(folder + "/plain.txt");  // never ends: the process dies
        out->Open();
        out->File().Write("secret", 6);
    }
    if (ready >= 0) {
        if (write(ready, "r", 1) != 1)
            _exit(1);
        pause();
    }
    kill(getpid(), SIGKILL);
    _exit(1);
}

struct LeftoverCase {
    const char* what;
    std::function<void(const std::string& path)> change;  // after the kill
    bool removed;
    bool rootOnly;
};

// What a killed run left under temporary names goes with the next output of the user, whatever
// folder that is written to, while it is still the user's own regular file with one name; a
// run still alive keeps its own.
TEST(PendingOutput, WhatAKilledRunLeftGoesWithTheNextOutputAnywhere) {
    std::vector<LeftoverCase> cases = {
        {"left as it was", [](const std::string&) {}, true, false},
        {"with a second name",
         [](const std::string& path) { ASSERT_EQ(link(path.c_str(), (path + "-2").c_str()), 0); },
         false, false},
        {"replaced by a symbolic link",
         [](const std::string& path) {
             fs::rename(path, path + "-aside");
             ASSERT_EQ(symlink((path + "-aside").c_str(), path.c_str()), 0);
         },
         false, false},
        {"given to another user",
         [](const std::string& path) { ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0); }, false,
         true},
        {"gone already", [](const std::string& path) { fs::remove(path); }, false, false},
    };
    // Only root can give a file away.
    if (geteuid() != 0)
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [](const LeftoverCase& c) { return c.rootOnly; }),
                    cases.end());
    const OwnRecord record;
    TempDir dir;
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        folders.push_back(dir / ("case" + std::to_string(i)));
        fs::create_directory(folders.back());
    }
    // The live run first: the killed one, starting, must leave its record alone.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const std::string aliveFolder = dir / "alive";
    fs::create_directory(aliveFolder);
    const pid_t alive = WriteAndDie({aliveFolder}, pipeFds[1]);
    char c = 0;
    ASSERT_EQ(read(pipeFds[0], &c, 1), 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    const std::string aliveTemporary = aliveFolder + "/" + TemporaryIn(aliveFolder);

    int status = 0;
    const pid_t killed = WriteAndDie(folders);
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::vector<std::string> temporaries;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string temporary = TemporaryIn(folders[i]);
        ASSERT_FALSE(temporary.empty());
        temporaries.push_back(folders[i] + "/" + temporary);
        EXPECT_EQ(ModeOf(temporaries.back()), 0600u);
        cases[i].change(temporaries.back());
        if (cases[i].removed)
            expected.push_back(temporaries.back());
    }

    // The next run writes somewhere else altogether.
    fs::create_directory(dir / "elsewhere");
    PendingOutput out(dir / "elsewhere/next.txt");
    out.Open();
    Write(out, "next");
    out.Commit();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        struct stat st {};
        const bool present = lstat(temporaries[i].c_str(), &st) == 0;
        if (cases[i].removed) {
            EXPECT_FALSE(present);
        } else if (std::string(cases[i].what) != "gone already") {
            EXPECT_TRUE(present);
        }
    }
    EXPECT_EQ(OS::PendingRecord::RemovedLeftovers(), expected);
    EXPECT_TRUE(fs::exists(aliveTemporary));

    // Once that run has ended too, the user's next run removes its leftover.
    kill(alive, SIGKILL);
    ASSERT_EQ(waitpid(alive, &status, 0), alive);
    OS::PendingRecord::SetFolder(record.Folder());  // as a new process would start
    PendingOutput again(dir / "elsewhere/again.txt");
    again.Open();
    again.Commit();
    EXPECT_FALSE(fs::exists(aliveTemporary));
    EXPECT_EQ(OS::PendingRecord::RemovedLeftovers(), std::vector<std::string>{aliveTemporary});
}

}  // namespace
