#include "os/PendingRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "os/Durable.h"
#include "os/File.h"
#include "os/Logger.h"
#include "os/PendingOutput.h"
#include "os/User.h"

namespace OS::PendingRecord {
namespace {

constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomChars = 16;
constexpr char kSuffix[] = ".pending";
// A run records a handful of names at a time; a record larger than this is read only so far.
constexpr std::size_t kMaxRecordSize = 16u << 20;
// Names gone but not yet known to be gone for good: past this many their folders are synced.
constexpr std::size_t kMaxUnsettled = 32;

std::string RandomName() {
    unsigned char bytes[kRandomChars];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            File::RaiseLastError();
        got += std::size_t(n);
    }
    std::string name;
    for (unsigned char b : bytes)
        name += kNameChars[b % 36];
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

// A folder and one name in it.
using Key = std::tuple<dev_t, ino_t, std::string>;

// An entry's text: "<device>:<inode>:<full name>", the folder's device and inode in hex.
std::string Body(const struct stat& folder, const std::string& folderPath,
                 const std::string& name) {
    char head[64];
    std::snprintf(head, sizeof head, "%llx:%llx:", static_cast<unsigned long long>(folder.st_dev),
                  static_cast<unsigned long long>(folder.st_ino));
    return head + (folderPath == "/" ? std::string() : folderPath) + "/" + name;
}

struct Parsed {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string folder;
    std::string name;
};

bool ParseHex(const std::string& text, std::size_t& at, unsigned long long& value) {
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
    unsigned long long dev = 0, ino = 0;
    if (!ParseHex(body, at, dev) || !ParseHex(body, at, ino))
        return false;
    const std::string path = body.substr(at);
    const std::size_t cut = path.rfind('/');
    if (path.empty() || path[0] != '/' || cut == std::string::npos)
        return false;
    out.dev = dev_t(dev);
    out.ino = ino_t(ino);
    out.folder = cut == 0 ? "/" : path.substr(0, cut);
    out.name = path.substr(cut + 1);
    return PendingOutput::IsTemporaryName(out.name);
}

// The folder at an absolute path, each level opened without following a link; errno tells why
// not.
Descriptor OpenWithoutLinks(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        errno = EINVAL;
        return Descriptor();
    }
    Descriptor current(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = 1;
    while (current.Valid() && start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        if (part == "." || part == "..") {
            errno = EINVAL;
            return Descriptor();
        }
        current.Reset(
            openat(current.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

bool SameFolder(int fd, dev_t dev, ino_t ino) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// Where an open folder is, as a path whose every level is a folder and no link, checked to
// lead back to it; empty when that cannot be said.
std::string PathOf(int folderFd, const struct stat& folder, const std::string& hint) {
    std::string path;
    char buffer[PATH_MAX + 1];
    const std::string proc = "/proc/self/fd/" + std::to_string(folderFd);
    const ssize_t n = readlink(proc.c_str(), buffer, PATH_MAX);
    if (n > 0 && buffer[0] == '/') {
        path.assign(buffer, std::size_t(n));
    } else if (char* real = realpath(hint.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    const Descriptor reached = OpenWithoutLinks(path);
    if (!reached.Valid() || !SameFolder(reached.Get(), folder.st_dev, folder.st_ino))
        return std::string();
    return path;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

int SyncRecord(int fd) {
    while (fdatasync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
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

    bool Add(int folderFd, const std::string& name, const std::string& hint) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        struct stat folder {};
        if (fstat(folderFd, &folder) != 0)
            return Failed(errno);
        const std::string path = PathOf(folderFd, folder, hint);
        if (path.empty())
            return Failed(ENOENT);
        const std::string body = Body(folder, path, name);
        if (!OpenOwn() || !Append('+', body, true))
            return Failed(errno);
        m_standing[Key(folder.st_dev, folder.st_ino, name)] = body;
        return true;
    }

    void Remove(int folderFd, const std::string& name, bool durable) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        struct stat folder {};
        if (fstat(folderFd, &folder) != 0)
            return;
        const Key key(folder.st_dev, folder.st_ino, name);
        if (!m_standing.count(key))
            return;
        if (durable) {
            Clear(key);
            return;
        }
        m_unsettled.emplace_back(fcntl(folderFd, F_DUPFD_CLOEXEC, 0), key);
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
        Descriptor listing(openat(m_folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!listing.Valid())
            return;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listing.Get()), closedir);
        if (!dir)
            return;
        listing.Release();
        std::vector<std::string> records;
        while (const dirent* entry = readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (IsRecordName(name) && name != m_ownName)
                records.push_back(name);
        }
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
        m_folder.Reset();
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
        if (m_standing.empty() && m_folder.Valid())
            unlinkat(m_folder.Get(), m_ownName.c_str(), 0);
        m_own.Reset();
        m_ownName.clear();
        m_standing.clear();
    }

    std::string FolderName() const {
        if (!m_chosen.empty())
            return m_chosen;
        const std::string state = StateFolder();
        return state.empty() ? state : state + "pending";
    }

    // The folder of records: the user's own, nobody else may write in it. Made when `create`,
    // but never a home folder that does not exist (a program run in an empty root).
    bool OpenFolder(bool create) {
        if (m_folder.Valid())
            return true;
        std::string path = FolderName();
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (path.empty()) {
            errno = ENOENT;
            return false;
        }
        Descriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::string home;
        struct stat st {};
        if (!fd.Valid() && errno == ENOENT && create &&
            (!m_chosen.empty() ||
             (HomeFolder(home) && stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))) {
            const std::string parent = FolderOf(path);
            try {
                CreateFilePath(parent + "/");
            } catch (const File::Error&) {
                errno = EACCES;
                return false;
            }
            if (mkdir(path.c_str(), 0700) == 0) {
                const Descriptor above(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (above.Valid())
                    fsync(above.Get());
            }
            fd.Reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!fd.Valid())
            return false;
        if (fstat(fd.Get(), &st) != 0)
            return false;
        if (st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
            errno = EPERM;
            return false;
        }
        m_folder = std::move(fd);
        return true;
    }

    // This run's record, made and locked, its name durable in the folder.
    bool OpenOwn() {
        if (m_own.Valid())
            return true;
        if (!OpenFolder(true))
            return false;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string name = RandomName();
            Descriptor fd(openat(m_folder.Get(), name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC,
                                 0600));
            if (!fd.Valid()) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            // A run that looks for leftovers at this moment may take the empty record for a dead
            // one and delete it: then the name is gone and another is made.
            struct stat mine {
            }, named{};
            if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || fstat(fd.Get(), &mine) != 0 ||
                fstatat(m_folder.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                mine.st_ino != named.st_ino || mine.st_dev != named.st_dev)
                continue;
            if (fsync(m_folder.Get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
                unlinkat(m_folder.Get(), name.c_str(), 0);
                return false;
            }
            m_own = std::move(fd);
            m_ownName = name;
            return true;
        }
        errno = EEXIST;
        return false;
    }

    bool Append(char sign, const std::string& body, bool sync) {
        std::string entry(1, sign);
        entry += body;
        entry += '\0';
        if (!WriteAll(m_own.Get(), entry))
            return false;
        if (sync) {
            const int err = SyncRecord(m_own.Get());
            if (err != 0) {
                errno = err;
                return false;
            }
        }
        return true;
    }

    void Clear(const Key& key) {
        const auto found = m_standing.find(key);
        if (found == m_standing.end())
            return;
        // Not synced: an entry that outlives its name is dropped by whoever reads it next.
        if (m_own.Valid())
            Append('-', found->second, false);
        m_standing.erase(found);
        if (m_standing.empty() && m_unsettled.empty() && m_own.Valid() &&
            ftruncate(m_own.Get(), 0) != 0) {
            // Kept whole: its entries are all cleared.
        }
    }

    // The names gone since their folders were last synced: synced now, then cleared.
    void Settle() {
        std::vector<std::pair<Descriptor, Key>> unsettled = std::move(m_unsettled);
        m_unsettled.clear();
        std::map<std::pair<dev_t, ino_t>, int> synced;
        for (auto& [folder, key] : unsettled) {
            const auto id = std::make_pair(std::get<0>(key), std::get<1>(key));
            auto at = synced.find(id);
            if (at == synced.end())
                at = synced.emplace(id, folder.Valid() ? TrySyncFolder(folder.Get()) : EBADF).first;
            // A folder that could not be synced keeps its entries: the next run finds the names
            // gone, or removes them.
            if (at->second == 0)
                Clear(key);
        }
    }

    // The record `name` in the folder, when the run that wrote it has ended: its names still
    // present go, those gone are dropped, those that cannot be reached now come into ours.
    void TakeOver(const std::string& name) {
        const Descriptor fd(openat(m_folder.Get(), name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {
        }, named{};
        // Locked, the run is alive.
        if (!fd.Valid() || fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            opened.st_uid != geteuid() || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 ||
            fstatat(m_folder.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
            return;
        std::string bytes;
        char buffer[65536];
        while (bytes.size() < kMaxRecordSize) {
            const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            bytes.append(buffer, std::size_t(n));
        }
        for (const std::string& body : Standing(bytes)) {
            if (Resolve(body))
                continue;
            Parsed p;
            Parse(body, p);
            if (!OpenOwn() || !Append('+', body, true))
                return;  // the record stays for a later run
            m_standing[Key(p.dev, p.ino, p.name)] = body;
        }
        unlinkat(m_folder.Get(), name.c_str(), 0);
    }

    // One entry of an ended run: true when it is settled (removed, gone, or refused), false
    // when it could not be looked at now.
    bool Resolve(const std::string& body) {
        Parsed p;
        if (!Parse(body, p))
            return true;
        const std::string full = (p.folder == "/" ? std::string() : p.folder) + "/" + p.name;
        const Descriptor folder = OpenWithoutLinks(p.folder);
        if (!folder.Valid() || !SameFolder(folder.Get(), p.dev, p.ino))
            return false;
        struct stat st {};
        if (fstatat(folder.Get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
            Logger::Log(LOG_WARN,
                        "Not removed, not a file of this user's with a single name: " + full);
            return true;
        }
        if (unlinkat(folder.Get(), p.name.c_str(), 0) != 0)
            return errno == ENOENT;
        // Gone for good before the record that named it goes.
        const Descriptor synced(openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (synced.Valid())
            TrySyncFolder(synced.Get());
        Logger::Log(LOG_WARN, "Removed a temporary file left by an interrupted run: " + full);
        m_removed.push_back(full);
        return true;
    }

    bool Failed(int err) {
        if (!m_warned) {
            m_warned = true;
            const std::string folder = FolderName();
            Logger::Log(LOG_WARN, "Temporary names cannot be recorded in " +
                                      (folder.empty() ? std::string("a state folder") : folder) +
                                      " (" + std::strerror(err) +
                                      "): one left by a crash would not be found again");
        }
        return false;
    }

    std::mutex m_mutex;
    std::string m_chosen;
    Descriptor m_folder;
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
