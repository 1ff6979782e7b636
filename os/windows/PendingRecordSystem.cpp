#include "os/PendingRecordSystem.h"

#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/Durable.h"
#include "os/File.h"
#include "os/User.h"
#include "os/windows/Wide.h"

// A run holds its record open without sharing deletion for as long as it lives: a record that
// can be opened for deletion belongs to a run that ended.
namespace OS::PendingRecord::System {
namespace {

bool Identify(HANDLE handle, FolderId& id, DWORD* links = nullptr, DWORD* attributes = nullptr) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (links)
        *links = info.nNumberOfLinks;
    if (attributes)
        *attributes = info.dwFileAttributes;
    return true;
}

HANDLE OpenFolderAt(const std::string& path) {
    try {
        return CreateFileW(SystemPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    } catch (const File::Error&) {
        return INVALID_HANDLE_VALUE;
    }
}

bool DeleteOnClose(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition);
}

// The owner the system gives what this process makes: a leftover of ours has it.
bool OwnedByUs(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    std::unique_ptr<void, HLOCAL (*)(HLOCAL)> freed(descriptor, LocalFree);
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const Descriptor tokenHandle(token);
    for (const TOKEN_INFORMATION_CLASS which : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        GetTokenInformation(token, which, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size ? size : 1);
        if (!GetTokenInformation(token, which, buffer.data(), size, &size))
            continue;
        PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                      : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        if (EqualSid(sid, owner))
            return true;
    }
    return false;
}

}  // namespace

Error LastError() {
    return GetLastError();
}

std::string ErrorText(Error error) {
    return "error " + std::to_string(error);
}

std::string DefaultFolder() {
    const std::string local = KnownFolderPath(KnownFolder::LocalAppData);
    return local.empty() ? local : local + "/" + kVendorFolder + "pending";
}

bool IdOf(NativeHandle folder, FolderId& id) {
    return Identify(folder, id);
}

// The path the system gives the handle; the system always knows it.
std::string PathOf(NativeHandle folder, const FolderId&, const std::string&) {
    std::string path = FinalPath(folder);
    // The long-path prefix comes back with it.
    if (path.rfind("//?/UNC/", 0) == 0)
        path = "//" + path.substr(8);
    else if (path.rfind("//?/", 0) == 0)
        path = path.substr(4);
    return path;
}

std::string FullName(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

bool SplitFullName(const std::string& full, std::string& folder, std::string& name) {
    const std::size_t cut = full.rfind('/');
    if (cut == std::string::npos || cut == 0)
        return false;
    folder = full.substr(0, cut);
    name = full.substr(cut + 1);
    return true;
}

// A folder held open cannot be removed here.
bool HoldsFolders() {
    return false;
}

Descriptor Hold(NativeHandle folder) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), folder, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return Descriptor();
    return Descriptor(copy);
}

// Reached by its path each time: no handle is kept on it.
bool OpenFolder(RecordFolder& folder, const std::string& path, bool create, bool) {
    folder.path = path;
    if (!create)
        return !path.empty();
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    if (trimmed.empty())
        return false;
    try {
        CreateFilePath(trimmed + "/");
    } catch (const File::Error&) {
        return false;
    }
    return true;
}

std::vector<std::string> Names(const RecordFolder& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    try {
        HANDLE find = FindFirstFileW(SystemPath(folder.path + "/*.pending").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do {
            names.push_back(Utf8(found.cFileName));
        } while (FindNextFileW(find, &found));
        FindClose(find);
    } catch (const File::Error&) {
        return std::vector<std::string>();
    }
    return names;
}

Made Create(const RecordFolder& folder, const std::string& name, Descriptor& record) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    try {
        // Not shared for deletion: while it is open, the run is alive.
        handle = CreateFileW(SystemPath(folder.path + "/" + name).c_str(),
                             GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    } catch (const File::Error&) {
        return Made::kFailed;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS ? Made::kTaken : Made::kFailed;
    record.Reset(handle);
    TrySyncFolder(folder.path);
    return Made::kMade;
}

bool Append(NativeHandle record, const std::string& bytes, bool sync) {
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(record, end, nullptr, FILE_END))
        return false;
    DWORD written = 0;
    if (!::WriteFile(record, bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        return false;
    return !sync || FlushFileBuffers(record);
}

void Truncate(NativeHandle record) {
    LARGE_INTEGER start{};
    if (SetFilePointerEx(record, start, nullptr, FILE_BEGIN))
        SetEndOfFile(record);
}

void Delete(const RecordFolder&, const std::string&, NativeHandle record) {
    DeleteOnClose(record);
}

Descriptor OpenEnded(const RecordFolder& folder, const std::string& name) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    try {
        // Its run, alive, holds it without sharing deletion.
        handle = CreateFileW(SystemPath(folder.path + "/" + name).c_str(), GENERIC_READ | DELETE,
                             FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                             nullptr);
    } catch (const File::Error&) {
        return Descriptor();
    }
    Descriptor record(handle);
    FolderId id;
    DWORD attributes = 0;
    if (!record.Valid() || !Identify(record.Get(), id, nullptr, &attributes) ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return Descriptor();
    return record;
}

std::size_t Read(NativeHandle record, char* buffer, std::size_t size) {
    DWORD got = 0;
    if (!::ReadFile(record, buffer, DWORD(size), &got, nullptr))
        return 0;
    return got;
}

Leftover RemoveLeftover(const FolderId& id, const std::string& folder, const std::string& name) {
    const Descriptor opened(OpenFolderAt(folder));
    FolderId found;
    DWORD attributes = 0;
    if (!opened.Valid() || !Identify(opened.Get(), found, nullptr, &attributes) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || found.volume != id.volume ||
        found.index != id.index)
        return Leftover::kUnreachable;
    HANDLE handle = INVALID_HANDLE_VALUE;
    try {
        handle =
            CreateFileW(SystemPath(FullName(folder, name)).c_str(),
                        DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    } catch (const File::Error&) {
        return Leftover::kGone;
    }
    const Descriptor file(handle);
    if (!file.Valid()) {
        const DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? Leftover::kGone
                                                                          : Leftover::kUnreachable;
    }
    DWORD links = 0;
    FolderId fileId;
    if (!Identify(file.Get(), fileId, &links, &attributes) ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) || links != 1 ||
        !OwnedByUs(file.Get()))
        return Leftover::kRefused;
    return DeleteOnClose(file.Get()) ? Leftover::kRemoved : Leftover::kUnreachable;
}

}  // namespace OS::PendingRecord::System
