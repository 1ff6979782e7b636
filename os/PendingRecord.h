// The record of the temporary names a run puts beside its outputs, kept in the user's state
// folder so that a run that crashed, was killed or lost its power leaves nothing behind that the
// next run of the same user cannot find again. Folders are never searched for names that look
// like ours: only what a run recorded is ever removed, and only while it is still the user's
// own regular file with a single name.
//
// Each run writes its own record file ("<16 of [a-z0-9]>.pending" in StateFolder() +
// "pending/", on Windows in Tenvik-Labs/Cryvan/pending/ of the local application data), held
// for as long as the run lives: locked, or on Windows open without sharing deletion. An entry is
// written and synced before its name appears on the disk, and cleared once the name is gone for
// good (after the folder that held it was synced). A record that nobody holds locked belongs to a
// run that ended: its names still present are removed, those gone are dropped, those that cannot be
// reached now are carried over into the running record. A run that ends normally deletes its
// record.
#pragma once

#include <string>
#include <vector>

#include "os/Descriptor.h"

namespace OS::PendingRecord {

// Where records are kept; the default (empty) is the folder above. Tests choose their
// own. Starts afresh, as a new process would: this run's record is finished, leftovers are
// looked for again and none counts as removed yet.
void SetFolder(const std::string& folder);
std::string Folder();

// Records `name` in the open folder durably, before the caller makes it there. `folderHint`
// names the folder when the system cannot say where an open folder is. False when it could not
// be recorded (logged once): the name may be made all the same, as before records existed.
bool Add(NativeHandle folder, const std::string& name, const std::string& folderHint);
// `name`, recorded by Add, is no longer in the folder. Unless `durable` (the folder was synced
// since, or the name never appeared), the folder is synced before the entry is cleared.
void Remove(NativeHandle folder, const std::string& name, bool durable);

// Once per process (later calls do nothing): removes what runs that ended left behind, each
// removal logged as a warning.
void RemoveLeftovers();
// The full names RemoveLeftovers removed in this process, oldest first.
std::vector<std::string> RemovedLeftovers();

// Clears what can be cleared and deletes this run's record when nothing is left in it. Done
// when the process ends; a caller may do it earlier (tests, a run that is over).
void Finish();

}  // namespace OS::PendingRecord
