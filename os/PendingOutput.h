// An output file that appears under its final name only when Commit succeeds. Until then a
// failure, a cancel or a crash leaves any previous file of that name as it was.
//
// Where the file system allows it the output is an anonymous file in the final name's folder,
// so that a process killed at any point leaves nothing there; at Commit it is linked under its
// final name, or, when a file has that name already, under a short temporary name renamed over
// it. Elsewhere (no anonymous files, or no /proc to link one from) it is written under a short
// temporary name in that folder. Every temporary name is written to the user's record of
// pending names (os/PendingRecord.h) before it appears, so that one a crash left is removed by
// the user's next run. An output stays 0600 until it has its final name and only then gets its
// final mode. Temporary names never depend on the final name's length: every name the folder
// can hold can be written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/Descriptor.h"
#include "os/File.h"
#include "os/RandomName.h"

namespace OS {

class PendingOutput {
  public:
    explicit PendingOutput(std::string finalName, std::uint32_t creationAttributes = 0);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Creates the final name's missing folders and starts a fresh output. The first output of
    // a process removes what crashed runs of the user left (PendingRecord::RemoveLeftovers).
    // A final name longer than a name can be raises File::NameTooLong.
    void Open();
    // The same in a folder the caller has opened already (the one holding the final name's last
    // component), reached without following links.
    void OpenIn(NativeHandle folderFd);
    WriteFile& File() { return *m_file; }
    // Flushes, puts the output in place over the final name, gives it its final mode (the
    // umask's, less what the creation attributes take away) and syncs the folder. The output is
    // durable afterwards, unless it was told it need not be; its mode may then still be 0600.
    void Commit(bool syncFolder = true);
    // An output that is not the only copy of anything (its inputs stay) need not reach the disk
    // before it takes its name: Commit then only renames, still atomically. Durable by default.
    void SetDurable(bool durable) { m_durable = durable; }

    const std::string& FinalName() const { return m_finalName; }
    // Commit also grants execute permission wherever read permission was granted, so that an
    // output that is a program can be run.
    void SetExecutable(bool executable) { m_executable = executable; }
    // Whether the output being written has no name in its folder yet.
    bool Anonymous() const { return m_anonymous; }

    // Every temporary name is this prefix and 16 of [a-z0-9]: 24 bytes.
    static constexpr char kTemporaryPrefix[] = ".cryvan-";
    static constexpr std::size_t kTemporaryNameSize = 24;
    static bool IsTemporaryName(const std::string& name) {
        const std::size_t prefix = sizeof kTemporaryPrefix - 1;
        return name.size() == kTemporaryNameSize &&
               name.compare(0, prefix, kTemporaryPrefix) == 0 &&
               AreRandomNameChars(name, prefix, kTemporaryNameSize - prefix);
    }
    // Set (to anything) in the environment, outputs are written under temporary names even
    // where anonymous files work.
    static constexpr char kNamedTemporariesVariable[] = "CRYVAN_NO_TMPFILE";

  private:
    bool OpenAnonymous();
    void OpenNamed();
    void Adopt(Descriptor fd);
    void Discard() noexcept;
#ifndef _WIN32
    void Place(int fd);
    void GiveFinalMode(int fd);
#endif

    std::string m_finalName;
    std::string m_name;  // the last component of the final name
    std::uint32_t m_creationAttributes;
    Descriptor m_folder;
    std::unique_ptr<WriteFile> m_file;
    std::string m_temporary;  // the name in the folder, empty while the output has none
    bool m_recorded = false;  // m_temporary is in the record of pending names
    bool m_committed = false;
    bool m_executable = false;
    bool m_anonymous = false;
    bool m_durable = true;
};

}  // namespace OS
