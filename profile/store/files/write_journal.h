// The journal of a write in place. Before a file is changed in place, the new bytes from
// the first changed offset on are written, with what the change was made for, to a
// journal file beside it and flushed; the file is then changed and flushed, and removing
// the journal commits. A journal found later means the change may be half done: a
// writer plays it forward before anything else, a reader answers from the file with the
// journal's bytes laid over it, so nobody answers from a half-written file.
//
// A journal is honoured only when it is a private regular file (one link, writable by
// its owner alone) of a user who may write the file itself, and names the very file
// (device and inode), its size could be one the change passes through, and the file's
// bytes before the change's offset are those the journal was made over. Any other file
// under the journal's name is left alone: never read for its bytes, never removed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <marroway/testing/env.h>
#include "byte_source.h"

namespace profile_store {

// What a journal was made for; its payload is the file's new bytes [offset, newSize).
struct JournalRecord {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    std::uint64_t offset = 0;      // the first changed byte
    std::uint64_t prefixHash = 0;  // ContentHash of the file's bytes [0, offset)
};

// The journal's name for the file: bounded whatever the file's own name.
std::string JournalNameFor(const FileInfo& file);

// Where the payload starts in a journal file.
inline constexpr std::uint64_t kJournalHeaderSize = 128;

// Writes all of bytes at offset, again where a write is interrupted or short; EIO when
// the file takes none.
Errno WriteAllAt(File& file, std::uint64_t offset, std::string_view bytes);

// Writes the record's header; the payload, already at kJournalHeaderSize on, hashed to
// payloadHash.
Errno WriteJournalHeader(File& journal, const JournalRecord& record, std::uint64_t payloadHash);

enum class JournalState {
    kNone,     // no journal
    kForeign,  // a file under the name that nobody who may write the file made
    kStale,    // one of a writer of the file, torn or made for another version: nothing to do
    kLive,     // a whole journal for this file: the change may be half done
};

struct FoundJournal {
    JournalState state = JournalState::kNone;
    JournalRecord record;
    std::unique_ptr<File> file;  // open for reading when live
};

// Looks for the journal of file (open, as info says) in directory and judges it.
// Returns 0 with found->state, or the errno of a step that failed.
Errno FindJournal(Env& env, File& directory, File& file, const FileInfo& info, FoundJournal* found);

// Plays a live journal forward onto file (open for writing, locked): writes the payload,
// sets the size, flushes the file; then removes the journal (a stale one too) and
// flushes the directory. Nothing for none or a foreign one.
Errno SettleJournal(Env& env, File& directory, File& file, const FileInfo& info,
                    FoundJournal& found);

// The bytes a reader answers from while a live journal is there: the file's up to the
// journal's offset, the journal's payload after it, newSize in all.
class JournalOverlay : public ByteSource {
public:
    JournalOverlay(ByteSource& file, File& journal, const JournalRecord& record)
        : file_(file), journal_(journal), record_(record) {}

    Errno ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t* count) override;

private:
    ByteSource& file_;
    File& journal_;
    JournalRecord record_;
};

}  // namespace profile_store
