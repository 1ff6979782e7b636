#include "os/PendingRecordSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "os/Durable.h"
#include "os/File.h"
#include "os/User.h"

namespace OS::PendingRecord::System {
namespace {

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

bool SameFolder(int fd, const FolderId& id) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_dev == dev_t(id.volume) && st.st_ino == ino_t(id.index);
}

}  // namespace

Error LastError() {
    return Error(errno);
}

std::string ErrorText(Error error) {
    return std::strerror(int(error));
}

std::string DefaultFolder() {
    const std::string state = StateFolder();
    return state.empty() ? state : state + "pending";
}

bool IdOf(NativeHandle folder, FolderId& id) {
    struct stat st {};
    if (fstat(folder, &st) != 0)
        return false;
    id.volume = std::uint64_t(st.st_dev);
    id.index = std::uint64_t(st.st_ino);
    return true;
}

// As a path whose every level is a folder and no link, checked to lead back to it.
std::string PathOf(NativeHandle folder, const FolderId& id, const std::string& hint) {
    std::string path;
    char buffer[PATH_MAX + 1];
    const std::string proc = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t n = readlink(proc.c_str(), buffer, PATH_MAX);
    if (n > 0 && buffer[0] == '/') {
        path.assign(buffer, std::size_t(n));
    } else if (char* real = realpath(hint.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    const Descriptor reached = OpenWithoutLinks(path);
    if (!reached.Valid() || !SameFolder(reached.Get(), id)) {
        errno = ENOENT;
        return std::string();
    }
    return path;
}

std::string FullName(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

bool SplitFullName(const std::string& full, std::string& folder, std::string& name) {
    const std::size_t cut = full.rfind('/');
    if (full.empty() || full[0] != '/' || cut == std::string::npos)
        return false;
    folder = cut == 0 ? "/" : full.substr(0, cut);
    name = full.substr(cut + 1);
    return true;
}

bool HoldsFolders() {
    return true;
}

Descriptor Hold(NativeHandle folder) {
    return Descriptor(fcntl(folder, F_DUPFD_CLOEXEC, 0));
}

// The user's own folder, in which nobody else may write.
bool OpenFolder(RecordFolder& folder, const std::string& path, bool create, bool chosen) {
    if (folder.handle.Valid())
        return true;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    if (trimmed.empty()) {
        errno = ENOENT;
        return false;
    }
    Descriptor fd(open(trimmed.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string home;
    struct stat st {};
    // Never a home folder that does not exist: a program run in an empty root.
    if (!fd.Valid() && errno == ENOENT && create &&
        (chosen || (HomeFolder(home) && stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))) {
        const std::string parent = FolderOf(trimmed);
        try {
            CreateFilePath(parent + "/");
        } catch (const File::Error&) {
            errno = EACCES;
            return false;
        }
        if (mkdir(trimmed.c_str(), 0700) == 0) {
            const Descriptor above(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (above.Valid())
                fsync(above.Get());
        }
        fd.Reset(open(trimmed.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fd.Valid())
        return false;
    if (fstat(fd.Get(), &st) != 0)
        return false;
    if (st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
        errno = EPERM;
        return false;
    }
    folder.path = path;
    folder.handle = std::move(fd);
    return true;
}

std::vector<std::string> Names(const RecordFolder& folder) {
    std::vector<std::string> names;
    Descriptor listing(openat(folder.handle.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.Valid())
        return names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listing.Get()), closedir);
    if (!dir)
        return names;
    listing.Release();
    while (const dirent* entry = readdir(dir.get()))
        names.emplace_back(entry->d_name);
    return names;
}

Made Create(const RecordFolder& folder, const std::string& name, Descriptor& record) {
    Descriptor fd(openat(folder.handle.Get(), name.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600));
    if (!fd.Valid())
        return errno == EEXIST ? Made::kTaken : Made::kFailed;
    // A run that looks for leftovers at this moment may take the empty record for a dead one and
    // delete it: then the name is gone and another is made.
    struct stat mine {
    }, named{};
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || fstat(fd.Get(), &mine) != 0 ||
        fstatat(folder.handle.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
        errno = EEXIST;
        return Made::kTaken;
    }
    if (fsync(folder.handle.Get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        const int err = errno;
        unlinkat(folder.handle.Get(), name.c_str(), 0);
        errno = err;
        return Made::kFailed;
    }
    record = std::move(fd);
    return Made::kMade;
}

bool Append(NativeHandle record, const std::string& bytes, bool sync) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(record, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    if (!sync)
        return true;
    while (fdatasync(record) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void Truncate(NativeHandle record) {
    if (ftruncate(record, 0) != 0) {
        // Kept whole: its entries are all cleared.
    }
}

void Delete(const RecordFolder& folder, const std::string& name, NativeHandle) {
    if (folder.handle.Valid())
        unlinkat(folder.handle.Get(), name.c_str(), 0);
}

// Locked, the run is alive.
Descriptor OpenEnded(const RecordFolder& folder, const std::string& name) {
    Descriptor fd(openat(folder.handle.Get(), name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {
    }, named{};
    if (!fd.Valid() || fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != geteuid() || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 ||
        fstatat(folder.handle.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
        return Descriptor();
    return fd;
}

std::size_t Read(NativeHandle record, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = read(record, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? std::size_t(n) : 0;
    }
}

Leftover RemoveLeftover(const FolderId& id, const std::string& folder, const std::string& name) {
    const Descriptor opened = OpenWithoutLinks(folder);
    if (!opened.Valid() || !SameFolder(opened.Get(), id))
        return Leftover::kUnreachable;
    struct stat st {};
    if (fstatat(opened.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Leftover::kGone : Leftover::kUnreachable;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1)
        return Leftover::kRefused;
    if (unlinkat(opened.Get(), name.c_str(), 0) != 0)
        return errno == ENOENT ? Leftover::kGone : Leftover::kUnreachable;
    // Gone for good before the record that named it goes.
    const Descriptor synced(openat(opened.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (synced.Valid())
        TrySyncFolder(synced.Get());
    return Leftover::kRemoved;
}

}  // namespace OS::PendingRecord::System
