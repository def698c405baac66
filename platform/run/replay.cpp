// Replaying a recording (BLIP_REPLAY).
//
// Before the program starts the whole recording is read and checked: its
// format, and every data file it names against the files in the current
// folder. The run then takes place in a private temporary folder holding
// those files and the settings files from the recording; everything the
// program writes goes there, and the folder is removed at the end. The
// program's environment is the recorded one, but AB_CHDIR and AB_CHAIN are
// never acted on: a recording is someone else's file.
//
// The recorded inputs are applied at their machine times; at every
// checkpoint, and at the end, the machine's digest is compared with the
// recorded one. The first difference ends the replay with status 3.
#include "platform/bios/bios.h"
#include "platform/core/parts.h"
#include "platform/devices/kbc.h"
#include "platform/devices/vga.h"
#include "platform/dos/mouse_driver.h"
#include "platform/run/digest.h"
#include "platform/dos.h"
#include "platform/run/replay.h"
#include "platform/run/run_files.h"
#include "platform/run/sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

Recording rec;
bool active;
size_t next;            // the next record to apply
uint64_t matched_ns;    // the last checkpoint that matched
uint64_t check_due_ns = RECORDING_CHECKPOINT_NS;  // where the recorded run took its next checkpoint
bool stopped_by_viewer;
std::string folder, home;  // the private folder; where the replay was started
RunArgv argv_kept;


int remove_entry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

void remove_folder() {
    if (folder.empty()) return;
    if (!home.empty() && chdir(home.c_str()) != 0) {
        // The folder it started in is gone: leave from the private one all the same.
        if (chdir("/") != 0) return;
    }
    nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    folder.clear();
}

[[noreturn]] void diverged(uint64_t at_ns) {
    std::fflush(stdout);
    std::fprintf(stderr, "replay diverged at tick %llu\n", (unsigned long long)ticks_of_ns(at_ns));
    active = false;  // input_end now only ends the run
    remove_folder();
    machine_halt(3);
}


}  // namespace

bool replaying() { return active; }
uint64_t replay_last_ns() { return rec.events.empty() ? 0 : rec.events.back().at_ns; }

bool replay_load(const std::string& path, std::string& error) {
    std::string bytes;
    if (!run_read_file(path, RECORDING_MAX_BYTES, bytes, error)) return false;
    if (!recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rec, error)) return false;
    if (!run_header_same_machine(rec.header, error)) return false;
    // The data files it was made with must be the ones here (each is named once).
    for (const RecordedData& e : rec.data) {
        std::string here = run_find_here(e.name);
        if (!e.present) continue;  // it had none: the private folder has none either
        uint64_t size;
        uint8_t sha[32];
        if (here.empty() || !run_hash_file(here, size, sha)) {
            error = "it was made with a data file " + e.name + " that is not in this folder";
            return false;
        }
        if (size != e.size || std::memcmp(sha, e.sha, 32) != 0) {
            error = "it was made with other data files: " + e.name + " differs (" + std::to_string(e.size) +
                    " bytes, SHA-256 " + hex_string(e.sha, 32).substr(0, 16) + "..., here " + std::to_string(size) +
                    " bytes, " + hex_string(sha, 32).substr(0, 16) + "...)";
            return false;
        }
    }
    active = true;
    return true;
}

void replay_configure(MachineConfig& cfg) { run_header_configure(rec.header, cfg); }

bool replay_enter_folder(std::string& error) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
        error = "cannot tell the current folder";
        return false;
    }
    home = cwd;
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/blip-replay-XXXXXX";
    std::vector<char> t(templ.begin(), templ.end());
    t.push_back(0);
    if (!mkdtemp(t.data())) {
        error = "cannot make a private folder in " + std::string(base && *base ? base : "/tmp") + ": " + std::strerror(errno);
        return false;
    }
    folder = t.data();
    for (const RecordedData& e : rec.data) {
        if (!e.present) continue;
        std::string content, why;
        if (!run_read_file(run_find_here(e.name), RECORDING_MAX_BYTES, content, why) ||
            !run_write_new(folder + "/" + e.name, content)) {
            error = "cannot copy " + e.name + " into " + folder + (why.empty() ? "" : ": " + why);
            remove_folder();
            return false;
        }
    }
    for (const RecordedFile& f : rec.header.files) {
        bool data = false;  // a settings file the program also read as data is there already
        for (const RecordedData& e : rec.data) data = data || e.name == f.name;
        if (!f.present || data) continue;
        if (!run_write_new(folder + "/" + f.name, f.content)) {
            error = "cannot write " + f.name + " into " + folder + ": " + std::strerror(errno);
            remove_folder();
            return false;
        }
    }
    if (chdir(folder.c_str()) != 0) {
        error = "cannot move into " + folder + ": " + std::strerror(errno);
        remove_folder();
        return false;
    }
    // Temporary screen saves go to the private folder too.
    setenv("TMPDIR", folder.c_str(), 1);
    input_catch_signals();
    return true;
}

void replay_begin(int& argc, char**& argv) {
    run_header_take(rec.header, "replay: the recording", "a replay", argc, argv, argv_kept);
}

uint64_t replay_next_ns() {
    for (size_t i = next; i < rec.events.size(); ++i)
        if (rec.events[i].kind != RecordedEvent::DATA) return rec.events[i].at_ns;
    return rec.ended ? UINT64_MAX : 0;
}

void replay_step(uint64_t now, uint32_t ordinal, bool before_poll) {
    if (before_poll && now >= check_due_ns) {
        // The recorded run took a checkpoint at this step, or ended in it
        // from outside before it could (a session's fault): its next record
        // is one of those, or the machine has gone another way (never on
        // and on towards a record far ahead).
        size_t i = next;
        while (i < rec.events.size() && rec.events[i].kind == RecordedEvent::DATA) ++i;
        const RecordedEvent* e = i < rec.events.size() ? &rec.events[i] : nullptr;
        bool here = e && (e->kind == RecordedEvent::CHECKPOINT || e->kind == RecordedEvent::END) && e->at_ns == now &&
                    e->ordinal == ordinal;
        if (e && !here) diverged(now);
    }
    while (next < rec.events.size()) {
        const RecordedEvent& e = rec.events[next];
        if (before_poll && e.kind != RecordedEvent::CHECKPOINT) return;
        if (e.kind == RecordedEvent::DATA) {  // nothing to apply
            ++next;
            continue;
        }
        bool due = e.at_ns < now || (e.at_ns == now && e.ordinal <= ordinal);
        if (!due) return;
        bool exact = e.at_ns == now && e.ordinal == ordinal;
        if (e.kind == RecordedEvent::END && !e.outside) {
            // The program ended itself in this step: it must do so again.
            if (!exact) diverged(e.at_ns);
            return;
        }
        if (!exact) diverged(e.at_ns);  // the machine never made that step
        if (e.kind == RecordedEvent::END) {
            input_stop(e.status);  // compared in replay_end
        }
        if (e.kind == RecordedEvent::CHECKPOINT) {
            uint8_t d[DIGEST_BYTES];
            machine_digest(d);
            if (std::memcmp(d, e.digest, 8) != 0) diverged(e.at_ns);
            matched_ns = e.at_ns;
            check_due_ns = (e.at_ns / RECORDING_CHECKPOINT_NS + 1) * RECORDING_CHECKPOINT_NS;
        } else {
            input_apply(e);
        }
        ++next;
    }
    if (!rec.ended && !before_poll) {
        // The run was cut off: what came before the cut has played.
        std::fflush(stdout);
        std::fprintf(stderr, "blip: replay: the recording ends without its end (torn at byte %zu: the run was cut off); it played up to there\n",
                     rec.good_bytes);
        input_stop(0);
    }
}

int replay_end(int status, bool outside) {
    active = false;
    uint64_t at;
    uint32_t ordinal;
    input_now(at, ordinal);
    int result;
    if (stopped_by_viewer) {
        std::fprintf(stderr, "blip: replay stopped at tick %llu\n", (unsigned long long)ticks_of_ns(at));
        result = 0;
    } else if (!rec.ended) {
        std::fprintf(stderr, "replay matched at tick %llu\n", (unsigned long long)ticks_of_ns(matched_ns));
        result = 0;
    } else {
        // The end must be the recording's own: the same step, the same way, the same state.
        const RecordedEvent* end = nullptr;
        while (next < rec.events.size() && rec.events[next].kind == RecordedEvent::DATA) ++next;
        if (next < rec.events.size() && rec.events[next].kind == RecordedEvent::END) end = &rec.events[next];
        uint8_t d[DIGEST_BYTES];
        machine_digest(d);
        bool same = end && end->at_ns == at && end->ordinal == ordinal && end->outside == outside &&
                    end->status == uint8_t(status) && std::memcmp(d, end->digest, DIGEST_BYTES) == 0;
        std::fflush(stdout);
        if (same) {
            std::fprintf(stderr, "replay matched at tick %llu\n", (unsigned long long)ticks_of_ns(at));
            result = status;
        } else {
            std::fprintf(stderr, "replay diverged at tick %llu\n", (unsigned long long)ticks_of_ns(at));
            result = 3;
        }
    }
    remove_folder();
    return result;
}

void replay_stop() {
    stopped_by_viewer = true;
    input_stop(0);
}

void replay_exec() {
    uint64_t at;
    uint32_t ordinal;
    input_now(at, ordinal);
    size_t i = next;
    while (i < rec.events.size() && rec.events[i].kind == RecordedEvent::DATA) ++i;
    // The recorded run chained here (its end is here, with status 0); else
    // the chain failed there too.
    if (i < rec.events.size() && rec.events[i].kind == RecordedEvent::END && rec.events[i].at_ns == at) machine_halt(0);
}

std::string replay_confine(const char* name) {
    std::string n = name ? name : "";
    size_t slash = n.find_last_of("/\\");
    if (slash != std::string::npos) n = n.substr(slash + 1);
    if (n.empty() || n == "." || n == "..") n = "unnamed";
    return n;
}
