#include "os/PendingRecord.h"

#include <windows.h>

#include <aclapi.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "os/Durable.h"
#include "os/File.h"
#include "os/Logger.h"
#include "os/PendingOutput.h"
#include "os/User.h"
#include "os/windows/Wide.h"

// The same record as elsewhere (os/PendingRecord.cpp). A run holds its record open without
// sharing deletion for as long as it lives: a record that can be opened for deletion belongs to
// a run that ended.
namespace OS::PendingRecord {
namespace {

constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomChars = 16;
constexpr char kSuffix[] = ".pending";
constexpr DWORD kMaxRecordSize = 16u << 20;

std::string RandomName() {
    std::random_device random;  // the system's random source
    std::string name;
    for (std::size_t i = 0; i < kRandomChars; ++i)
        name += kNameChars[random() % 36];
    return name + kSuffix;
}

bool IsRecordName(const std::string& name) {
    const std::size_t suffix = sizeof kSuffix - 1;
    if (name.size() != kRandomChars + suffix || name.compare(kRandomChars, suffix, kSuffix) != 0)
        return false;
    for (std::size_t i = 0; i < kRandomChars; ++i)
        if (!std::strchr(kNameChars, name[i]) || name[i] == '\0')
            return false;
    return true;
}

// A folder (volume serial, file index) and one name in it.
using Key = std::tuple<std::uint64_t, std::uint64_t, std::string>;

bool IdOf(HANDLE handle, std::uint64_t& volume, std::uint64_t& index, DWORD* links = nullptr,
          DWORD* attributes = nullptr) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    volume = info.dwVolumeSerialNumber;
    index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (links)
        *links = info.nNumberOfLinks;
    if (attributes)
        *attributes = info.dwFileAttributes;
    return true;
}

// The folder an open handle stands for, with '/' separators; empty when it cannot be said.
std::string PathOf(HANDLE folder) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(folder, buffer.data(), DWORD(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return std::string();
        if (n < buffer.size()) {
            std::string path = Utf8(buffer.data(), n);
            for (char& c : path) {
                if (c == '\\')
                    c = '/';
            }
            // The long-path prefix comes back with it.
            if (path.rfind("//?/UNC/", 0) == 0)
                path = "//" + path.substr(8);
            else if (path.rfind("//?/", 0) == 0)
                path = path.substr(4);
            return path;
        }
        buffer.resize(n + 1);
    }
}

HANDLE OpenFolder(const std::string& path) {
    try {
        return CreateFileW(SystemPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    } catch (const File::Error&) {
        return INVALID_HANDLE_VALUE;
    }
}

std::string Body(std::uint64_t volume, std::uint64_t index, const std::string& full) {
    char head[64];
    std::snprintf(head, sizeof head, "%llx:%llx:", static_cast<unsigned long long>(volume),
                  static_cast<unsigned long long>(index));
    return head + full;
}

struct Parsed {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::string folder;
    std::string name;
};

bool ParseHex(const std::string& text, std::size_t& at, std::uint64_t& value) {
    const std::size_t end = text.find(':', at);
    if (end == std::string::npos || end == at || end - at > 16)
        return false;
    value = 0;
    for (std::size_t i = at; i < end; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        value = value * 16 + unsigned(digit);
    }
    at = end + 1;
    return true;
}

bool Parse(const std::string& body, Parsed& out) {
    std::size_t at = 0;
    if (!ParseHex(body, at, out.volume) || !ParseHex(body, at, out.index))
        return false;
    const std::string path = body.substr(at);
    const std::size_t cut = path.rfind('/');
    if (cut == std::string::npos || cut == 0)
        return false;
    out.folder = path.substr(0, cut);
    out.name = path.substr(cut + 1);
    return PendingOutput::IsTemporaryName(out.name);
}

std::vector<std::string> Standing(const std::string& bytes) {
    std::vector<std::string> order;
    std::set<std::string> standing;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            break;
        if (end > at + 1) {
            const std::string body = bytes.substr(at + 1, end - at - 1);
            if (bytes[at] == '+' && standing.insert(body).second)
                order.push_back(body);
            else if (bytes[at] == '-')
                standing.erase(body);
        }
        at = end + 1;
    }
    std::vector<std::string> out;
    for (const std::string& body : order)
        if (standing.count(body))
            out.push_back(body);
    return out;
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

class Record {
  public:
    ~Record() { FinishLocked(); }

    bool Add(HANDLE folder, const std::string& name, const std::string&) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::uint64_t volume = 0, index = 0;
        if (!IdOf(folder, volume, index))
            return Failed(GetLastError());
        const std::string path = PathOf(folder);
        if (path.empty())
            return Failed(GetLastError());
        const std::string body = Body(volume, index, path + "/" + name);
        if (!OpenOwn() || !Append('+', body, true))
            return Failed(GetLastError());
        m_standing[Key(volume, index, name)] = body;
        return true;
    }

    void Remove(HANDLE folder, const std::string& name, bool durable) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::uint64_t volume = 0, index = 0;
        if (!IdOf(folder, volume, index))
            return;
        const Key key(volume, index, name);
        if (!m_standing.count(key))
            return;
        // A folder held open cannot be removed here: it is synced at once instead of later.
        if (durable || TrySyncFolder(folder) == 0)
            Clear(key);
    }

    void RemoveLeftovers() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_swept)
            return;
        m_swept = true;
        const std::string folder = FolderName();
        if (folder.empty())
            return;
        WIN32_FIND_DATAW found{};
        std::vector<std::string> records;
        try {
            HANDLE find = FindFirstFileW(SystemPath(folder + "/*" + kSuffix).c_str(), &found);
            if (find == INVALID_HANDLE_VALUE)
                return;
            do {
                const std::string name = Utf8(found.cFileName);
                if (IsRecordName(name) && name != m_ownName)
                    records.push_back(name);
            } while (FindNextFileW(find, &found));
            FindClose(find);
        } catch (const File::Error&) {
            return;
        }
        for (const std::string& name : records)
            TakeOver(folder + "/" + name);
    }

    std::vector<std::string> Removed() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_removed;
    }

    void SetFolder(const std::string& folder) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        FinishLocked();
        m_chosen = folder;
        m_swept = false;
        m_removed.clear();
    }

    std::string Folder() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return FolderName();
    }

    void Finish() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        FinishLocked();
    }

  private:
    // Nothing is logged here: it also runs while the process ends.
    void FinishLocked() {
        if (!m_own.Valid())
            return;
        if (m_standing.empty()) {
            FILE_DISPOSITION_INFO disposition{TRUE};
            SetFileInformationByHandle(m_own.Get(), FileDispositionInfo, &disposition,
                                       sizeof disposition);
        }
        m_own.Reset();
        m_ownName.clear();
        m_standing.clear();
    }

    std::string FolderName() const {
        if (!m_chosen.empty())
            return m_chosen;
        const std::string local = KnownFolderPath(KnownFolder::LocalAppData);
        return local.empty() ? local : local + "/" + kVendorFolder + "pending";
    }

    static bool MakeFolder(std::string path) {
        while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
            path.pop_back();
        if (path.empty())
            return false;
        try {
            CreateFilePath(path + "/");
        } catch (const File::Error&) {
            return false;
        }
        return true;
    }

    bool OpenOwn() {
        if (m_own.Valid())
            return true;
        const std::string folder = FolderName();
        if (!MakeFolder(folder))
            return false;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string name = RandomName();
            HANDLE handle = INVALID_HANDLE_VALUE;
            try {
                // Not shared for deletion: while it is open, the run is alive.
                handle = CreateFileW(SystemPath(folder + "/" + name).c_str(),
                                     GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            } catch (const File::Error&) {
                return false;
            }
            if (handle == INVALID_HANDLE_VALUE) {
                if (GetLastError() == ERROR_FILE_EXISTS)
                    continue;
                return false;
            }
            m_own.Reset(handle);
            m_ownName = name;
            TrySyncFolder(folder);
            return true;
        }
        return false;
    }

    bool Append(char sign, const std::string& body, bool sync) {
        std::string entry(1, sign);
        entry += body;
        entry += '\0';
        LARGE_INTEGER end{};
        if (!SetFilePointerEx(m_own.Get(), end, nullptr, FILE_END))
            return false;
        DWORD written = 0;
        if (!::WriteFile(m_own.Get(), entry.data(), DWORD(entry.size()), &written, nullptr) ||
            written != entry.size())
            return false;
        return !sync || FlushFileBuffers(m_own.Get());
    }

    void Clear(const Key& key) {
        const auto found = m_standing.find(key);
        if (found == m_standing.end())
            return;
        if (m_own.Valid())
            Append('-', found->second, false);
        m_standing.erase(found);
        if (m_standing.empty() && m_own.Valid()) {
            LARGE_INTEGER start{};
            if (SetFilePointerEx(m_own.Get(), start, nullptr, FILE_BEGIN))
                SetEndOfFile(m_own.Get());
        }
    }

    void TakeOver(const std::string& path) {
        HANDLE handle = INVALID_HANDLE_VALUE;
        try {
            // Its run, alive, holds it without sharing deletion.
            handle = CreateFileW(SystemPath(path).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        } catch (const File::Error&) {
            return;
        }
        const Descriptor record(handle);
        std::uint64_t volume = 0, index = 0;
        DWORD links = 0, attributes = 0;
        if (!record.Valid() || !IdOf(record.Get(), volume, index, &links, &attributes) ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            return;
        std::string bytes;
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (bytes.size() >= kMaxRecordSize ||
                !::ReadFile(record.Get(), buffer, DWORD(sizeof buffer), &got, nullptr) || got == 0)
                break;
            bytes.append(buffer, got);
        }
        for (const std::string& body : Standing(bytes)) {
            if (Resolve(body))
                continue;
            Parsed p;
            Parse(body, p);
            if (!OpenOwn() || !Append('+', body, true))
                return;
            m_standing[Key(p.volume, p.index, p.name)] = body;
        }
        FILE_DISPOSITION_INFO disposition{TRUE};
        SetFileInformationByHandle(record.Get(), FileDispositionInfo, &disposition,
                                   sizeof disposition);
    }

    bool Resolve(const std::string& body) {
        Parsed p;
        if (!Parse(body, p))
            return true;
        const std::string full = p.folder + "/" + p.name;
        const Descriptor folder(OpenFolder(p.folder));
        std::uint64_t volume = 0, index = 0;
        DWORD attributes = 0;
        if (!folder.Valid() || !IdOf(folder.Get(), volume, index, nullptr, &attributes) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || volume != p.volume || index != p.index)
            return false;
        HANDLE handle = INVALID_HANDLE_VALUE;
        try {
            handle = CreateFileW(
                SystemPath(full).c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0, nullptr,
                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        } catch (const File::Error&) {
            return true;
        }
        const Descriptor file(handle);
        if (!file.Valid()) {
            const DWORD err = GetLastError();
            return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
        }
        DWORD links = 0;
        std::uint64_t fileVolume = 0, fileIndex = 0;
        if (!IdOf(file.Get(), fileVolume, fileIndex, &links, &attributes) ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            links != 1 || !OwnedByUs(file.Get())) {
            Logger::Log(LOG_WARN,
                        "Not removed, not a file of this user's with a single name: " + full);
            return true;
        }
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (!SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition,
                                        sizeof disposition))
            return false;
        Logger::Log(LOG_WARN, "Removed a temporary file left by an interrupted run: " + full);
        m_removed.push_back(full);
        return true;
    }

    bool Failed(DWORD err) {
        if (!m_warned) {
            m_warned = true;
            const std::string folder = FolderName();
            Logger::Log(LOG_WARN, "Temporary names cannot be recorded in " +
                                      (folder.empty() ? std::string("a state folder") : folder) +
                                      " (error " + std::to_string(err) +
                                      "): one left by a crash would not be found again");
        }
        return false;
    }

    std::mutex m_mutex;
    std::string m_chosen;
    Descriptor m_own;
    std::string m_ownName;
    std::map<Key, std::string> m_standing;
    std::vector<std::string> m_removed;
    bool m_swept = false;
    bool m_warned = false;
};

Record& TheRecord() {
    static Record record;
    return record;
}

}  // namespace

void SetFolder(const std::string& folder) {
    TheRecord().SetFolder(folder);
}

std::string Folder() {
    return TheRecord().Folder();
}

bool Add(NativeHandle folder, const std::string& name, const std::string& folderHint) {
    return TheRecord().Add(folder, name, folderHint);
}

void Remove(NativeHandle folder, const std::string& name, bool durable) {
    TheRecord().Remove(folder, name, durable);
}

void RemoveLeftovers() {
    TheRecord().RemoveLeftovers();
}

std::vector<std::string> RemovedLeftovers() {
    return TheRecord().Removed();
}

void Finish() {
    TheRecord().Finish();
}

}  // namespace OS::PendingRecord
