#include "os/PendingOutput.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/Durable.h"
#include "os/Logger.h"
#include "os/PendingRecord.h"
#include "os/RandomName.h"
#include "os/windows/Wide.h"

// Windows has no anonymous files: every output is written under a short temporary name beside
// the final one, recorded first (os/PendingRecord.h), flushed, and moved over the final name in
// one step.
namespace OS {
namespace {

constexpr std::size_t kRandomChars = PendingOutput::kTemporaryNameSize - 8;
static_assert(sizeof PendingOutput::kTemporaryPrefix - 1 == 8, "prefix and name size disagree");
// A name the system takes, in UTF-16 units.
constexpr std::size_t kMaxNameUnits = 255;

std::string TemporaryName() {
    return PendingOutput::kTemporaryPrefix + RandomNameChars(kRandomChars);
}

void CheckNameFits(const std::string& name) {
    if (Wide(name).size() > kMaxNameUnits)
        throw File::NameTooLong();
}

HANDLE OpenFolder(const std::string& folder) {
    return CreateFileW(SystemPath(folder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The folder an open handle stands for, with '/' separators.
std::string PathOf(HANDLE folder) {
    std::string path = FinalPath(folder);
    if (path.empty())
        File::RaiseLastError();
    return path;
}

}  // namespace

PendingOutput::PendingOutput(std::string finalName, std::uint32_t creationAttributes)
    : m_finalName(std::move(finalName)), m_creationAttributes(creationAttributes) {
    const std::size_t cut = m_finalName.find_last_of("/\\");
    m_name = cut == std::string::npos ? m_finalName : m_finalName.substr(cut + 1);
}

PendingOutput::~PendingOutput() {
    Discard();
}

void PendingOutput::Open() {
    Trace t("PendingOutput::Open()");
    CheckNameFits(m_name);
    const std::string folder = FolderOf(m_finalName);
    Descriptor handle(OpenFolder(folder));
    if (!handle.Valid() &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
        CreateFilePath(folder + kSeparator);
        handle.Reset(OpenFolder(folder));
    }
    if (!handle.Valid())
        File::RaiseLastError();
    OpenIn(handle.Get());
}

void PendingOutput::OpenIn(NativeHandle folderFd) {
    Trace t("PendingOutput::OpenIn()");
    Discard();
    m_committed = false;
    m_anonymous = false;
    CheckNameFits(m_name);
    PendingRecord::RemoveLeftovers();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), folderFd, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        File::RaiseLastError();
    m_folder.Reset(copy);
    OpenNamed();
    try {
        m_file->ApplyCompression();
    } catch (...) {
        Discard();
        throw;
    }
}

bool PendingOutput::OpenAnonymous() {
    return false;
}

void PendingOutput::OpenNamed() {
    const std::string folder = PathOf(m_folder.Get());
    for (int attempt = 0;; ++attempt) {
        const std::string name = TemporaryName();
        const bool recorded = PendingRecord::Add(m_folder.Get(), name, folder);
        // Unshared while it is written: nobody reads it half made.
        Descriptor handle(CreateFileW(SystemPath(folder + kSeparator + name).c_str(),
                                      GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle.Valid()) {
            const DWORD err = GetLastError();
            if (recorded)
                PendingRecord::Remove(m_folder.Get(), name, true);  // it never appeared
            if (err == ERROR_FILE_EXISTS && attempt < 16)
                continue;
            SetLastError(err);
            File::RaiseLastError();
        }
        m_temporary = name;
        m_recorded = recorded;
        m_file = std::make_unique<WriteFile>(std::move(handle), m_finalName);
        m_file->SetCreationAttributes(m_creationAttributes);
        return;
    }
}

void PendingOutput::Adopt(Descriptor fd) {
    m_file = std::make_unique<WriteFile>(std::move(fd), m_finalName);
    m_file->SetCreationAttributes(m_creationAttributes);
}

void PendingOutput::Commit(bool syncFolder) {
    Trace t("PendingOutput::Commit()");
    if (!m_file || !m_file->IsOpen())
        throw File::Error(ErrorCode::Failed);
    if (m_durable)
        File::RaiseError(TrySyncData(m_file->m_state.fd), IoOp::Write);
    m_file->ApplyCreationAttributes();
    // Windows has no execute permission: SetExecutable changes nothing here.
    m_file->CloseHandle();
    const std::string folder = PathOf(m_folder.Get()) + kSeparator;
    if (!MoveFileExW(SystemPath(folder + m_temporary).c_str(), SystemPath(folder + m_name).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        File::RaiseLastError();
    m_committed = true;
    // Written through: the temporary name is gone for good.
    if (m_recorded)
        PendingRecord::Remove(m_folder.Get(), m_temporary, true);
    m_recorded = false;
    m_temporary.clear();
    m_file.reset();
    if (syncFolder && m_durable)
        File::RaiseError(TrySyncFolder(m_folder.Get()), IoOp::Write);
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
        try {
            const std::wstring name = SystemPath(PathOf(m_folder.Get()) + kSeparator + m_temporary);
            SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
            // One that stays is the next run's to remove.
            if ((DeleteFileW(name.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) && m_recorded)
                PendingRecord::Remove(m_folder.Get(), m_temporary, false);
        } catch (...) {
        }
    }
    m_temporary.clear();
    m_recorded = false;
}

}  // namespace OS
