#include "os/PendingRecord.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "os/Durable.h"
#include "os/Logger.h"
#include "os/PendingOutput.h"
#include "os/PendingRecordSystem.h"
#include "os/RandomName.h"

namespace OS::PendingRecord {
namespace {

constexpr std::size_t kRandomChars = 16;
constexpr char kSuffix[] = ".pending";
// A run records a handful of names at a time; a record larger than this is read only so far.
constexpr std::size_t kMaxRecordSize = 16u << 20;
// Names gone but not yet known to be gone for good: past this many their folders are synced.
constexpr std::size_t kMaxUnsettled = 32;

std::string RandomName() {
    return RandomNameChars(kRandomChars) + kSuffix;
}

bool IsRecordName(const std::string& name) {
    const std::size_t suffix = sizeof kSuffix - 1;
    return name.size() == kRandomChars + suffix &&
           name.compare(kRandomChars, suffix, kSuffix) == 0 &&
           AreRandomNameChars(name, 0, kRandomChars);
}

using System::FolderId;

// A folder and one name in it.
using Key = std::tuple<std::uint64_t, std::uint64_t, std::string>;

// An entry's text: "<volume>:<index>:<full name>", the folder's identity in hex.
std::string Body(const FolderId& folder, const std::string& full) {
    char head[64];
    std::snprintf(head, sizeof head, "%llx:%llx:", static_cast<unsigned long long>(folder.volume),
                  static_cast<unsigned long long>(folder.index));
    return head + full;
}

struct Parsed {
    FolderId id;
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
    return ParseHex(body, at, out.id.volume) && ParseHex(body, at, out.id.index) &&
           System::SplitFullName(body.substr(at), out.folder, out.name) &&
           PendingOutput::IsTemporaryName(out.name);
}

// The entries still standing in a record's bytes, in the order they were written. An entry cut
// short by a crash never reached the disk whole, nor did the name it was written for.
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

class Record {
  public:
    ~Record() { Finish(); }

    bool Add(NativeHandle folder, const std::string& name, const std::string& hint) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        FolderId id;
        if (!System::IdOf(folder, id))
            return Failed(System::LastError());
        const std::string path = System::PathOf(folder, id, hint);
        if (path.empty())
            return Failed(System::LastError());
        const std::string body = Body(id, System::FullName(path, name));
        if (!OpenOwn() || !Append('+', body, true))
            return Failed(System::LastError());
        m_standing[Key(id.volume, id.index, name)] = body;
        return true;
    }

    void Remove(NativeHandle folder, const std::string& name, bool durable) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        FolderId id;
        if (!System::IdOf(folder, id))
            return;
        const Key key(id.volume, id.index, name);
        if (!m_standing.count(key))
            return;
        if (durable) {
            Clear(key);
            return;
        }
        if (!System::HoldsFolders()) {
            if (TrySyncFolder(folder) == 0)
                Clear(key);
            return;
        }
        m_unsettled.emplace_back(System::Hold(folder), key);
        if (m_unsettled.size() >= kMaxUnsettled)
            Settle();
    }

    void RemoveLeftovers() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_swept)
            return;
        m_swept = true;
        if (!OpenFolder(false))
            return;
        std::vector<std::string> records;
        for (const std::string& name : System::Names(m_folder))
            if (IsRecordName(name) && name != m_ownName)
                records.push_back(name);
        for (const std::string& name : records)
            TakeOver(name);
    }

    std::vector<std::string> Removed() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_removed;
    }

    void SetFolder(const std::string& folder) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        FinishLocked();
        m_chosen = folder;
        m_folder = System::RecordFolder();
        m_swept = false;
        m_removed.clear();
    }

    std::string Folder() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return FolderName();
    }

    // Nothing is logged here: it also runs while the process ends, when the logger may be gone.
    void Finish() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        FinishLocked();
    }

  private:
    void FinishLocked() {
        if (!m_own.Valid())
            return;
        Settle();
        if (m_standing.empty())
            System::Delete(m_folder, m_ownName, m_own.Get());
        m_own.Reset();
        m_ownName.clear();
        m_standing.clear();
    }

    std::string FolderName() const { return m_chosen.empty() ? System::DefaultFolder() : m_chosen; }

    bool OpenFolder(bool create) {
        return System::OpenFolder(m_folder, FolderName(), create, !m_chosen.empty());
    }

    // This run's record, made and held, its name durable in the folder.
    bool OpenOwn() {
        if (m_own.Valid())
            return true;
        if (!OpenFolder(true))
            return false;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string name = RandomName();
            switch (System::Create(m_folder, name, m_own)) {
                case System::Made::kMade:
                    m_ownName = name;
                    return true;
                case System::Made::kTaken:
                    continue;
                case System::Made::kFailed:
                    return false;
            }
        }
        return false;  // the last error says the names were taken
    }

    bool Append(char sign, const std::string& body, bool sync) {
        std::string entry(1, sign);
        entry += body;
        entry += '\0';
        return System::Append(m_own.Get(), entry, sync);
    }

    void Clear(const Key& key) {
        const auto found = m_standing.find(key);
        if (found == m_standing.end())
            return;
        // Not synced: an entry that outlives its name is dropped by whoever reads it next.
        if (m_own.Valid())
            Append('-', found->second, false);
        m_standing.erase(found);
        if (m_standing.empty() && m_unsettled.empty() && m_own.Valid())
            System::Truncate(m_own.Get());
    }

    // The names gone since their folders were last synced: synced now, then cleared.
    void Settle() {
        std::vector<std::pair<Descriptor, Key>> unsettled = std::move(m_unsettled);
        m_unsettled.clear();
        std::map<std::pair<std::uint64_t, std::uint64_t>, int> synced;
        for (auto& [folder, key] : unsettled) {
            const auto id = std::make_pair(std::get<0>(key), std::get<1>(key));
            auto at = synced.find(id);
            if (at == synced.end())
                at = synced.emplace(id, folder.Valid() ? TrySyncFolder(folder.Get()) : -1).first;
            // A folder that could not be synced keeps its entries: the next run finds the names
            // gone, or removes them.
            if (at->second == 0)
                Clear(key);
        }
    }

    // The record `name` in the folder, when the run that wrote it has ended: its names still
    // present go, those gone are dropped, those that cannot be reached now come into ours.
    void TakeOver(const std::string& name) {
        const Descriptor record = System::OpenEnded(m_folder, name);
        if (!record.Valid())
            return;
        std::string bytes;
        char buffer[65536];
        while (bytes.size() < kMaxRecordSize) {
            const std::size_t n = System::Read(record.Get(), buffer, sizeof buffer);
            if (n == 0)
                break;
            bytes.append(buffer, n);
        }
        for (const std::string& body : Standing(bytes)) {
            if (Resolve(body))
                continue;
            Parsed p;
            Parse(body, p);
            if (!OpenOwn() || !Append('+', body, true))
                return;  // the record stays for a later run
            m_standing[Key(p.id.volume, p.id.index, p.name)] = body;
        }
        System::Delete(m_folder, name, record.Get());
    }

    // One entry of an ended run: true when it is settled (removed, gone, or refused), false
    // when it could not be looked at now.
    bool Resolve(const std::string& body) {
        Parsed p;
        if (!Parse(body, p))
            return true;
        const std::string full = System::FullName(p.folder, p.name);
        switch (System::RemoveLeftover(p.id, p.folder, p.name)) {
            case System::Leftover::kRemoved:
                Logger::Log(LOG_WARN,
                            "Removed a temporary file left by an interrupted run: " + full);
                m_removed.push_back(full);
                return true;
            case System::Leftover::kGone:
                return true;
            case System::Leftover::kRefused:
                Logger::Log(LOG_WARN,
                            "Not removed, not a file of this user's with a single name: " + full);
                return true;
            case System::Leftover::kUnreachable:
                return false;
        }
        return false;
    }

    bool Failed(System::Error err) {
        if (!m_warned) {
            m_warned = true;
            const std::string folder = FolderName();
            Logger::Log(LOG_WARN, "Temporary names cannot be recorded in " +
                                      (folder.empty() ? std::string("a state folder") : folder) +
                                      " (" + System::ErrorText(err) +
                                      "): one left by a crash would not be found again");
        }
        return false;
    }

    std::mutex m_mutex;
    std::string m_chosen;
    System::RecordFolder m_folder;
    Descriptor m_own;
    std::string m_ownName;
    std::map<Key, std::string> m_standing;
    std::vector<std::pair<Descriptor, Key>> m_unsettled;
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
