// The journal of a write in place. Before a file is changed in place, the new bytes from
// the first changed offset on are written, with what the change was made for, to a
// journal file beside it and flushed; the file is then changed and flushed, and removing
// the journal commits. A journal found later means the change may be half done: a
// writer plays it forward before anything else, a reader answers from the file with the
// journal's bytes laid over it, so nobody answers from a half-written file.
//
// A journal is honoured only when it is a regular file with one link that nobody could
// have used to change the file who could not write the file anyway: a private one
// (writable by its owner alone) of a user who may write the file, or one of the file's
// owner and group that grants nothing the file's mode does not (on a file system that
// shows every file as 0777, say). It must name the very file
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

    bool operator==(const JournalRecord&) const = default;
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
    kReady,    // a live one whose payload was checked, the file shortened to its new size
};

struct FoundJournal {
    JournalState state = JournalState::kNone;
    JournalRecord record;
    std::uint64_t payloadHash = 0;  // what the payload must hash to before it is played
    std::string held;               // a small payload as it was checked, played from here
    std::unique_ptr<File> file;     // open for reading when live
};

// Looks for the journal of file (open, as info says) in directory and judges it.
// Returns 0 with found->state, or the errno of a step that failed.
Errno FindJournal(Env& env, File& directory, File& file, const FileInfo& info, FoundJournal* found);

// Readies file (open for writing, locked) for a live journal to be played onto it: shortens
// the file to the new size where it is longer, which the journal makes safe; found is then
// kReady. On a failure the file is as it was; ENOTSUP when the file system cannot shorten
// it.
Errno MakeReady(File& file, FoundJournal& found);

// MakeReady, once the journal reads back whole: its header as found and a payload that
// hashes as it must (EIO when it does not).
Errno ReadyToPlay(File& file, FoundJournal& found);

// Plays a live or ready journal forward onto file (open for writing, locked): readies it
// where it is live, writes the payload, flushes the file; then removes the journal (a
// stale one too) and flushes the directory. Nothing for none or a foreign one. Where a
// payload too big to hold does not hash as it must when it is read again to be written,
// EIO with the journal left for the next call.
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
