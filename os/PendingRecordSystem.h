// The system calls behind the record of pending names (os/PendingRecord.h), one body per
// platform (os/PendingRecordSystem.cpp, os/windows/PendingRecordSystem.cpp). What a record holds,
// which entries are kept, dropped or carried over, and what is logged are the same everywhere
// (os/PendingRecord.cpp). Private to os/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/Descriptor.h"

namespace OS::PendingRecord::System {

// The error of the call that failed last (errno, or GetLastError() on Windows), and its text.
using Error = unsigned long;
Error LastError();
std::string ErrorText(Error error);

// The user's folder of records when no other is chosen; empty when the user has none.
std::string DefaultFolder();

// A folder as the system knows it whatever its path: device and inode, or volume serial and
// file index.
struct FolderId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};
bool IdOf(NativeHandle folder, FolderId& id);
// Where an open folder is, as a path that leads back to it; empty when that cannot be said.
// `hint` names it where the system cannot.
std::string PathOf(NativeHandle folder, const FolderId& id, const std::string& hint);
// A name in a folder as an entry writes it, and taken apart again (false when it is none).
std::string FullName(const std::string& folder, const std::string& name);
bool SplitFullName(const std::string& full, std::string& folder, std::string& name);

// Whether a folder whose temporary name went may be held open until it is synced with others.
// Where an open folder cannot be removed, it is synced at once instead.
bool HoldsFolders();
Descriptor Hold(NativeHandle folder);

// The folder of records: its path and, where names are reached through an open folder, that.
struct RecordFolder {
    std::string path;
    Descriptor handle;
};
// Reaches the folder at `path` (once: later calls keep what was reached, where that is kept),
// only when it is the user's own. Made with its parents when `create`, but never in a home
// folder that does not exist unless `chosen` (a test's folder).
bool OpenFolder(RecordFolder& folder, const std::string& path, bool create, bool chosen);
// Every name in the folder.
std::vector<std::string> Names(const RecordFolder& folder);

enum class Made { kMade, kTaken, kFailed };
// Makes this run's record `name` in the folder, held in `record` (locked, or open without
// sharing deletion) for as long as the run lives, its name durable in the folder. kTaken: the
// name was someone else's, another is to be tried.
Made Create(const RecordFolder& folder, const std::string& name, Descriptor& record);
// Appends `bytes` to a record, synced when `sync`.
bool Append(NativeHandle record, const std::string& bytes, bool sync);
void Truncate(NativeHandle record);
// Deletes the record `name` of the folder, held open as `record`.
void Delete(const RecordFolder& folder, const std::string& name, NativeHandle record);

// The record `name` when the run that wrote it has ended (nobody holds it) and it is a regular
// file of the user's own; not valid otherwise.
Descriptor OpenEnded(const RecordFolder& folder, const std::string& name);
// Up to `size` bytes of a record; 0 at its end or on a failure.
std::size_t Read(NativeHandle record, char* buffer, std::size_t size);

// What became of a name that an ended run recorded in the folder `id` at `folder`.
enum class Leftover {
    kRemoved,      // it was there and is gone for good
    kGone,         // it is not there, or cannot be named at all
    kRefused,      // not a file of this user's with a single name: left alone
    kUnreachable,  // its folder cannot be reached now, or is another one: to be tried later
};
Leftover RemoveLeftover(const FolderId& id, const std::string& folder, const std::string& name);

}  // namespace OS::PendingRecord::System
