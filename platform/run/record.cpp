// Recording a run (BLIP_RECORD): the header at power-on, then the stream of
// records in blocks, each written out and flushed at the checkpoint that
// closes it (every second of machine time) and at the end. A run cut off
// anywhere leaves whole blocks before the cut; the block that was being
// written is the torn tail a replay reports.
#include "platform/core/file_replace.h"
#include "platform/core/parts.h"
#include "platform/devices/kbc.h"
#include "platform/devices/vga.h"
#include "platform/dos/mouse_driver.h"
#include "platform/run/digest.h"
#include "platform/run/replay.h"
#include "platform/run/run_files.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The recording is written under a new name of its own beside the final one
// (file_replace.h) and renamed into place at the first checkpoint.
FileReplace out_file;
bool committed, abandoned;
std::string records;  // the block being filled
uint32_t count;
uint64_t block_ns, last_ns;
uint32_t block_ordinal, last_ordinal;
uint64_t next_checkpoint_ns = RECORDING_CHECKPOINT_NS;
std::set<std::string> named;  // data files already in the recording, or written by the run

// A write that failed ends the recording; what was already in place stays
// (a torn tail), an older recording that was not yet replaced stays whole.
void given_up(const std::string& error) {
    std::fprintf(stderr, "blip: BLIP_RECORD: %s; %s\n", error.c_str(),
                 out_file.placed ? "the recording ends here" : "nothing was recorded");
    file_replace_abandon(out_file);
}

void commit() {
    if (committed || abandoned || !out_file.f) return;
    committed = true;
    std::string error;
    if (!file_replace_place(out_file, error)) given_up(error);
}

void flush_block() {
    if (!out_file.f || count == 0) return;
    std::string block = recording_block_bytes(block_ns, block_ordinal, count, records);
    file_replace_write(out_file, block.data(), block.size());
    std::string error;
    if (!file_replace_flush(out_file, error)) given_up(error);
    records.clear();
    count = 0;
    block_ns = last_ns;
    block_ordinal = last_ordinal;
}

void put(const RecordedEvent& e) {
    recording_put_event(records, last_ns, last_ordinal, e);
    ++count;
    if (records.size() > RECORDING_MAX_BLOCK - 256) flush_block();
}

std::string absolute(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return p;
    return std::string(cwd) + "/" + p;
}

}  // namespace

bool recording() { return out_file.f != nullptr; }

bool record_begin(const std::string& path, int argc, char** argv, std::string& error) {
    RecordingHeader h;
    // The machine's clock is at 0: the date is DOS's time at power-on.
    if (!run_header_make(machine_config(), argc, argv, machine_environment(), h, error)) return false;
    for (const char* name : run_settings_files) named.insert(name);
    if (!file_replace_open(out_file, absolute(path), error)) return false;
    std::string bytes = recording_header_bytes(h);
    file_replace_write(out_file, bytes.data(), bytes.size());
    if (!file_replace_flush(out_file, error)) {
        file_replace_abandon(out_file);
        return false;
    }
    input_catch_signals();
    return true;
}

void record_event(const RecordedEvent& e) {
    if (out_file.f) put(e);
}

uint64_t record_next_checkpoint_ns() { return next_checkpoint_ns; }

void record_checkpoint_if_due() {
    uint64_t now = clock_now_ns();
    if (now < next_checkpoint_ns) return;
    next_checkpoint_ns = (now / RECORDING_CHECKPOINT_NS + 1) * RECORDING_CHECKPOINT_NS;
    RecordedEvent e;
    e.kind = RecordedEvent::CHECKPOINT;
    input_now(e.at_ns, e.ordinal);
    uint8_t d[DIGEST_BYTES];
    machine_digest(d);
    std::memcpy(e.digest, d, 8);
    put(e);
    flush_block();
    commit();
}

void record_end(bool outside, int status) {
    if (!out_file.f) return;
    if (!abandoned) {
        RecordedEvent e;
        e.kind = RecordedEvent::END;
        input_now(e.at_ns, e.ordinal);
        e.outside = outside;
        e.status = uint8_t(status);
        machine_digest(e.digest);
        put(e);
        flush_block();
    }
    std::string error;
    if (abandoned) file_replace_abandon(out_file);
    else if (out_file.f && !file_replace_close(out_file, error)) given_up(error);
}

void record_abandon() {
    if (!committed) abandoned = true;
}

void record_file_opened(const char* name, const std::string& path, bool reading) {
    if (!out_file.f || !name) return;
    std::string n = name;
    if (n.find('/') != std::string::npos || named.count(n)) return;
    named.insert(n);
    if (!reading) return;  // the run's own file: a replay makes it again
    RecordedEvent e;
    e.kind = RecordedEvent::DATA;
    input_now(e.at_ns, e.ordinal);
    RecordedData d;
    d.name = n.substr(0, RUN_MAX_NAME);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) d.present = run_hash_file(path, d.size, d.sha);
    recording_put_event(records, last_ns, last_ordinal, e, &d);
    ++count;
    if (records.size() > RECORDING_MAX_BLOCK - 256) flush_block();
}
