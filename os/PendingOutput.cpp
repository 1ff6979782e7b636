#include "os/PendingOutput.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "os/Durable.h"
#include "os/Logger.h"
#include "os/PendingRecord.h"
#include "os/RandomName.h"

namespace OS {
namespace {

constexpr std::size_t kRandomChars = PendingOutput::kTemporaryNameSize - 8;
static_assert(sizeof PendingOutput::kTemporaryPrefix - 1 == 8, "prefix and name size disagree");

std::string TemporaryName() {
    return PendingOutput::kTemporaryPrefix + RandomNameChars(kRandomChars);
}

bool NamedTemporariesForced() {
    return std::getenv(PendingOutput::kNamedTemporariesVariable) != nullptr;
}

// An anonymous file can only be given a name through its /proc entry: naming it from the
// descriptor alone needs a privilege users do not have.
std::string ProcName(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

bool CanNameAnonymousFiles() {
    // Asked once: a run of many files would ask again for every one.
    static const bool can = access("/proc/self/fd", X_OK) == 0;
    return can;
}

void CheckNameFits(const std::string& name) {
    if (name.empty())
        throw File::Error(ErrorCode::Failed);
    if (name.size() > NAME_MAX)
        throw File::NameTooLong();
}

int LockExclusive(int fd) {
    return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

// What a file made with 0666 would get now: from where the system shows the umask without
// changing it, or else by setting it and setting it back.
mode_t UmaskMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0)
            return mode_t(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mode_t(0666 & ~mask);
}

// While it has no final name an output is its owner's alone.
constexpr mode_t kPendingMode = 0600;

}  // namespace

PendingOutput::PendingOutput(std::string finalName, std::uint32_t creationAttributes)
    : m_finalName(std::move(finalName)), m_creationAttributes(creationAttributes) {
    const std::size_t cut = m_finalName.rfind(kSeparator);
    m_name = cut == std::string::npos ? m_finalName : m_finalName.substr(cut + 1);
}

PendingOutput::~PendingOutput() {
    Discard();
}

void PendingOutput::Open() {
    Trace t("PendingOutput::Open()");
    CheckNameFits(m_name);
    const std::string folder = FolderOf(m_finalName);
    Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid() && errno == ENOENT) {
        CreateFilePath(folder + kSeparator);
        fd.Reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!fd.Valid())
        File::RaiseLastError();
    OpenIn(fd.Get());
}

void PendingOutput::OpenIn(int folderFd) {
    Trace t("PendingOutput::OpenIn()");
    Discard();
    m_committed = false;
    m_anonymous = false;
    CheckNameFits(m_name);
    PendingRecord::RemoveLeftovers();
    m_folder.Reset(fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!m_folder.Valid())
        File::RaiseLastError();
    if (!OpenAnonymous())
        OpenNamed();
    try {
        m_file->ApplyCompression();
    } catch (...) {
        Discard();
        throw;
    }
}

bool PendingOutput::OpenAnonymous() {
    if (NamedTemporariesForced() || !CanNameAnonymousFiles())
        return false;
    Descriptor fd(openat(m_folder.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kPendingMode));
    // File systems without anonymous files answer in several ways (EOPNOTSUPP, EISDIR, ENOENT
    // among them); a real failure of the folder comes back from the named attempt.
    if (!fd.Valid())
        return false;
    Adopt(std::move(fd));
    m_anonymous = true;
    return true;
}

void PendingOutput::OpenNamed() {
    for (int attempt = 0;; ++attempt) {
        const std::string name = TemporaryName();
        const bool recorded = PendingRecord::Add(m_folder.Get(), name, FolderOf(m_finalName));
        Descriptor fd(openat(m_folder.Get(), name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPendingMode));
        if (!fd.Valid()) {
            const int err = errno;
            if (recorded)
                PendingRecord::Remove(m_folder.Get(), name, true);  // it never appeared
            if (err == EEXIST && attempt < 16)
                continue;
            File::RaiseError(err);
        }
        LockExclusive(fd.Get());
        m_temporary = name;
        m_recorded = recorded;
        m_file = std::make_unique<WriteFile>(std::move(fd), m_finalName);
        m_file->SetCreationAttributes(m_creationAttributes);
        return;
    }
}

void PendingOutput::Adopt(Descriptor fd) {
    // Nobody else can reach an anonymous file: Commit locks it before it has a temporary name.
    m_file = std::make_unique<WriteFile>(std::move(fd), m_finalName);
    m_file->SetCreationAttributes(m_creationAttributes);
}

void PendingOutput::Commit(bool syncFolder) {
    Trace t("PendingOutput::Commit()");
    if (!m_file || !m_file->IsOpen())
        throw File::Error(ErrorCode::Failed);
    const int fd = m_file->m_state.fd;
    if (m_durable)
        File::RaiseError(TrySyncData(fd), IoOp::Write);
    Place(fd);
    m_committed = true;
    const std::string gone = std::exchange(m_temporary, std::string());
    // Only now that nobody can take it for a leftover may others read it.
    GiveFinalMode(fd);
    m_file->CloseHandle();
    m_file.reset();
    const bool sync = syncFolder && m_durable;
    const int err = sync ? TrySyncFolder(m_folder.Get()) : 0;
    if (m_recorded && !gone.empty())
        PendingRecord::Remove(m_folder.Get(), gone, sync && err == 0);
    m_recorded = false;
    File::RaiseError(err, IoOp::Write);
}

void PendingOutput::Place(int fd) {
    if (m_anonymous) {
        // Where nothing has the name yet, linking gives it atomically, with no rename after.
        if (linkat(AT_FDCWD, ProcName(fd).c_str(), m_folder.Get(), m_name.c_str(),
                   AT_SYMLINK_FOLLOW) == 0)
            return;
        if (errno != EEXIST)
            File::RaiseLastError();
        // A name first: rename is the only call that replaces an existing file atomically. The
        // name is recorded before it appears, so that a crash before the rename leaves nothing
        // the next run does not remove.
        LockExclusive(fd);
        for (int attempt = 0; m_temporary.empty(); ++attempt) {
            const std::string name = TemporaryName();
            const bool recorded = PendingRecord::Add(m_folder.Get(), name, FolderOf(m_finalName));
            if (linkat(AT_FDCWD, ProcName(fd).c_str(), m_folder.Get(), name.c_str(),
                       AT_SYMLINK_FOLLOW) == 0) {
                m_temporary = name;
                m_recorded = recorded;
                break;
            }
            const int err = errno;
            if (recorded)
                PendingRecord::Remove(m_folder.Get(), name, true);  // it never appeared
            if (err != EEXIST || attempt >= 16)
                File::RaiseError(err);
        }
    }
    if (renameat(m_folder.Get(), m_temporary.c_str(), m_folder.Get(), m_name.c_str()) != 0)
        File::RaiseLastError();
}

void PendingOutput::GiveFinalMode(int fd) {
    mode_t mode = m_file->m_chosenMode.value_or(UmaskMode());
    if (m_creationAttributes & ATTR_READONLY)
        mode &= 07555;
    if (m_executable)
        mode |= (mode & 0444) >> 2;
    // The file is in place and its owner's to use: a mode it could not be given is said, not
    // fatal.
    if (fchmod(fd, mode) != 0)
        Logger::Log(LOG_WARN, "The permissions of " + m_finalName +
                                  " could not be set: " + std::strerror(errno));
}

void PendingOutput::Discard() noexcept {
    if (m_file) {
        // A discarded output keeps no attributes: read-only would only get in the way.
        try {
            m_file->CloseHandle();
        } catch (...) {
        }
        m_file.reset();
    }
    if (!m_committed && !m_temporary.empty() && m_folder.Valid()) {
        const bool gone = unlinkat(m_folder.Get(), m_temporary.c_str(), 0) == 0 || errno == ENOENT;
        // One that stays is the next run's to remove.
        if (gone && m_recorded)
            PendingRecord::Remove(m_folder.Get(), m_temporary, false);
    }
    m_temporary.clear();
    m_recorded = false;
}

}  // namespace OS
