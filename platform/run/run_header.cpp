// The run's header: written and read the same way for a recording and a
// session's START.
#include "platform/run/run_header.h"

#include "platform/bios/bios.h"
#include "platform/run/run_files.h"

#include <cstdio>
#include <cstring>

namespace {

// A plain file name in the run's folder: no folder part, nothing hidden.
bool plain_name(const std::string& s) {
    if (s.empty() || s.size() > RUN_MAX_NAME || s[0] == '.') return false;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        // What passes is 0x21 to 0x7E without the two slashes, so spaces, control characters and
        // bytes from 0x80 up are refused.
        if (u <= ' ' || u >= 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

bool settings_name(const std::string& s) {
    // Compared exactly, case included: BLIP.CFG is refused here, which is why run_header_make
    // stores the table's spelling.
    for (const char* name : run_settings_files)
        if (s == name) return true;
    return false;
}

}  // namespace

// The fields carry no tags, so their order and encoding here are the format. run_header_read takes
// them in the same sequence, and a field added, dropped or moved in one has to change in the
// other.
void run_header_put(std::string& o, const RecordingHeader& h) {
    put_varint(o, h.machine_timing);
    put_u8(o, h.poisoned_layout ? 1 : 0);
    put_varint(o, h.clock_seconds);
    put_signed(o, h.unix_time);
    put_varint(o, h.mem_kb);
    put_varint(o, h.ems_pages);
    // One bit for each device: a machine with mouse and sound card but no VESA writes 1 | 4 = 5.
    put_u8(o, uint8_t((h.mouse ? 1 : 0) | (h.vesa ? 2 : 0) | (h.sb ? 4 : 0)));
    put_varint(o, h.sb_port);
    put_u8(o, h.sb_irq);
    put_u8(o, h.sb_dma);
    for (const std::vector<std::string>* list : {&h.args, &h.environment}) {
        put_varint(o, list->size());
        for (const std::string& s : *list) put_string(o, s);
    }
    put_varint(o, h.files.size());
    for (const RecordedFile& f : h.files) {
        put_string(o, f.name);
        put_u8(o, f.present);
        // An absent file ends after its zero byte. A present but empty one still writes its
        // string, so the two stay distinct when read back.
        if (f.present) put_string(o, f.content);
    }
}

// Each value is checked against its bound before it is narrowed into h. On failure h holds the
// fields read so far and should not be used.
bool run_header_read(ByteReader& r, RecordingHeader& h, std::string& error) {
    h = RecordingHeader{};
    uint64_t v;
    uint8_t b;
    size_t at = r.offset();
    auto fail = [&](const std::string& what) {
        // A reader that ran out of bytes wins over the field's own message, since the value was
        // then not out of range but missing.
        error = (r.short_ ? "the header is cut short" : what) + " at byte " + std::to_string(at);
        return false;
    };
    // Marks where the next item starts and yields true, so it can stand at the head of each
    // condition. fail sees at by reference and so names the start of the item that was refused,
    // not where the reader stopped.
    auto next = [&] { return at = r.offset(), true; };
    if (!next() || !r.bounded(v, UINT32_MAX)) return fail("the machine's timing version is not a number");
    h.machine_timing = uint32_t(v);
    if (!next() || !r.u8(b) || b > 1) return fail("the machine's memory layout is not valid");
    h.poisoned_layout = b;
    // 86399 is 23:59:59, the last second of a day of 24 * 3600.
    if (!next() || !r.bounded(v, 86399)) return fail("the time of day at power-on is not a time");
    h.clock_seconds = uint32_t(v);
    if (!next() || !r.signed_varint(h.unix_time) || h.unix_time < 0 || h.unix_time > RUN_MAX_UNIX_TIME)
        return fail("the date at power-on is out of range");
    if (!next() || !r.bounded(v, 608)) return fail("the conventional memory setting is out of range");
    h.mem_kb = uint32_t(v);
    if (!next() || !r.bounded(v, 2048)) return fail("the expanded memory setting is out of range");
    h.ems_pages = uint32_t(v);
    // Three flags are defined, so a value above 1 + 2 + 4 = 7 has a bit set that this reader does
    // not know.
    if (!next() || !r.u8(b) || b > 7) return fail("the machine's flags are not valid");
    h.mouse = b & 1, h.vesa = b & 2, h.sb = b & 4;
    if (!next() || !r.bounded(v, 0xFFF0)) return fail("the sound card's port is out of range");
    h.sb_port = uint16_t(v);
    // Both bytes are read under one mark: a bad DMA channel is reported at the offset of the IRQ
    // before it.
    if (!next() || !r.u8(h.sb_irq) || h.sb_irq > 15 || !r.u8(h.sb_dma) || h.sb_dma > 3)
        return fail("the sound card's IRQ or DMA channel is out of range");
    for (std::vector<std::string>* list : {&h.args, &h.environment}) {
        uint64_t count;
        if (!next() || !r.varint(count)) return fail("a count that is not a number");
        // Checked before the loop, so a damaged count cannot make it run long or fill memory: at
        // most 64 strings of 1024 bytes go into each list.
        if (count > RUN_MAX_LIST) return fail("an absurd count of " + std::to_string(count) + " strings");
        for (uint64_t i = 0; i < count; ++i) {
            std::string s;
            if (!next() || !r.string(s, RUN_MAX_STRING))
                return fail("a string longer than " + std::to_string(RUN_MAX_STRING) + " bytes");
            // The arguments are later handed on as C strings (run_header_take), where a NUL would
            // cut them short.
            if (s.find('\0') != std::string::npos) return fail("a NUL in an argument or variable");
            // A name is required but a value is not: "VEXCOLOR=" passes, "=1" and "VEXCOLOR" do
            // not.
            if (list == &h.environment && (s.find('=') == std::string::npos || s[0] == '='))
                return fail("an environment entry that is not NAME=VALUE");
            list->push_back(std::move(s));
        }
    }
    uint64_t count;
    if (!next() || !r.varint(count)) return fail("a count that is not a number");
    if (count > std::size(run_settings_files)) return fail("an absurd count of " + std::to_string(count) + " settings files");
    for (uint64_t i = 0; i < count; ++i) {
        RecordedFile f;
        if (!next() || !r.string(f.name, RUN_MAX_NAME) || !settings_name(f.name))
            return fail("a settings file that is not blip.cfg or config.ini");
        // With two known names and no repeats, the files can come in either order, and one may be
        // left out.
        for (const RecordedFile& g : h.files)
            if (g.name == f.name) return fail("the settings file " + f.name + " twice");
        if (!next() || !r.u8(b) || b > 1) return fail("a settings file entry that is not valid");
        f.present = b;
        // next runs again after the present byte, so an oversized file is reported at the start of
        // its content.
        if (f.present && (!next() || !r.string(f.content, RUN_MAX_SETTINGS)))
            return fail(f.name + " larger than " + std::to_string(RUN_MAX_SETTINGS >> 10) + " KB");
        h.files.push_back(std::move(f));
    }
    return true;
}

void run_data_put(std::string& o, const RecordedData& d) {
    put_string(o, d.name);
    put_u8(o, d.present);
    if (d.present) {
        put_varint(o, d.size);
        // The hash goes in raw, without a length, so the reader has to take exactly 32 bytes.
        o.append(reinterpret_cast<const char*>(d.sha), 32);
    }
}

// Unlike in run_header_read, the offset is taken once: every error names the start of the entry.
// For an absent file d.size and d.sha are left as the caller passed them.
bool run_data_read(ByteReader& r, RecordedData& d, std::string& error) {
    size_t at = r.offset();
    auto fail = [&](const std::string& what) {
        error = (r.short_ ? "a data file's entry is cut short" : what) + " at byte " + std::to_string(at);
        return false;
    };
    uint8_t b;
    if (!r.string(d.name, RUN_MAX_NAME) || !plain_name(d.name)) return fail("a data file name that is not a plain file name");
    if (!r.u8(b) || b > 1) return fail("a data file entry that is not valid");
    d.present = b;
    if (d.present && (!r.bounded(d.size, RUN_MAX_DATA_SIZE) || !r.bytes(d.sha, 32))) return fail("a data file's size out of range");
    return true;
}

bool run_header_same_machine(const RecordingHeader& h, std::string& why) {
    // The versions have to be equal; a lower number is refused just as a higher one is. Only the
    // first difference found is explained.
    if (h.machine_timing != MACHINE_TIMING_VERSION) {
        why = "made on another version of the machine (" + std::to_string(h.machine_timing) + ", this one is " +
              std::to_string(MACHINE_TIMING_VERSION) + ": its timing or its digest differs): it would not play the same here";
        return false;
    }
    if (h.poisoned_layout != MEM_POISONING) {
        why = std::string("made on a ") + (h.poisoned_layout ? "sanitizer" : "plain") +
              " build, whose memory layout differs from this " + (MEM_POISONING ? "sanitizer" : "plain") +
              " build's: it would not play the same here";
        return false;
    }
    return true;
}

bool run_header_make(const MachineConfig& cfg, int argc, char** argv, const std::vector<std::string>& environment,
                     RecordingHeader& h, std::string& error) {
    h = RecordingHeader{};
    h.mem_kb = cfg.mem_kb, h.ems_pages = cfg.ems_pages;
    h.mouse = cfg.mouse, h.vesa = cfg.vesa, h.sb = cfg.sb;
    h.sb_port = cfg.sb_port, h.sb_irq = cfg.sb_irq, h.sb_dma = cfg.sb_dma;
    h.clock_seconds = cfg.clock_seconds;
    // Taken from the BIOS for this cfg rather than copied from cfg.unix_time; run_header_configure
    // later puts the stored value into cfg.unix_time.
    h.unix_time = bios_power_on_time(cfg);
    // The program's name does not count: argc 65 means 64 arguments and passes, 66 is refused. An
    // argc of 0 gives -1, which passes too, and the loop below then does nothing.
    if (argc - 1 > int(RUN_MAX_LIST)) {
        error = "more than " + std::to_string(RUN_MAX_LIST) + " arguments";
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        // The same bound run_header_read applies, so an argument accepted here is not refused for
        // its length when the header is read.
        if (std::strlen(argv[i]) > RUN_MAX_STRING) {
            error = "an argument longer than " + std::to_string(RUN_MAX_STRING) + " bytes";
            return false;
        }
        h.args.push_back(argv[i]);
    }
    for (const std::string& e : environment) {
        if (!run_is_program_variable(e)) continue;
        // The limit covers the whole entry, name and '=' included. The message quotes just the
        // name, not the long value.
        if (e.size() > RUN_MAX_STRING) {
            error = "the variable " + e.substr(0, e.find('=')) + " is longer than " + std::to_string(RUN_MAX_STRING) + " bytes";
            return false;
        }
        h.environment.push_back(e);
    }
    for (const char* name : run_settings_files) {
        RecordedFile f;
        f.name = name;
        // The file may be found under another spelling, such as BLIP.CFG, while f.name keeps the
        // table's, the one the reader accepts.
        std::string here = run_find_here(name);
        if (!here.empty()) {
            if (!run_read_file(here, RUN_MAX_SETTINGS, f.content, error)) return false;
            f.present = true;
        }
        // Pushed even when no file was found, so the header says outright that the run started
        // without it.
        h.files.push_back(std::move(f));
    }
    return true;
}

void run_header_take(const RecordingHeader& h, const char* setter, const char* ignorer, int& argc, char**& argv,
                     RunArgv& kept) {
    std::vector<std::string>& env = machine_environment();
    // Cleared first, so no variable of this host's own reaches the program beside the header's.
    env.clear();
    bool chdir_set = false, chain_set = false;
    for (const std::string& e : h.environment) {
        // The reader accepts any NAME=VALUE; this keeps a header from setting variables outside
        // the program's list.
        if (!run_is_program_variable(e)) continue;
        env.push_back(e);
        // Nine characters take in the '=', and an empty value still counts as set.
        chdir_set = chdir_set || e.compare(0, 9, "AB_CHDIR=") == 0;
        chain_set = chain_set || e.compare(0, 9, "AB_CHAIN=") == 0;
    }
    if (chdir_set || chain_set)
        std::fprintf(stderr, "blip: %s sets %s; %s ignores %s\n", setter,
                     chdir_set && chain_set ? "AB_CHDIR and AB_CHAIN" : chdir_set ? "AB_CHDIR" : "AB_CHAIN", ignorer,
                     chdir_set && chain_set ? "them" : "it");
    // The name is copied out of the old argv before argv is replaced below.
    kept.store.assign(1, argc > 0 ? argv[0] : "blip");
    for (const std::string& a : h.args) kept.store.push_back(a);
    kept.ptrs.clear();
    // Pointers are taken once store is complete: a later push_back could move the strings and
    // leave them dangling. For the same reason kept has to outlive argv and stay unchanged.
    for (std::string& a : kept.store) kept.ptrs.push_back(a.data());
    // argv ends in a null pointer that argc leaves out: two arguments give 3 strings, 4 pointers
    // and argc 3.
    kept.ptrs.push_back(nullptr);
    argc = int(kept.store.size());
    argv = kept.ptrs.data();
}

// The reverse of the copying in run_header_make. Timing version and memory layout have no place in
// cfg, so run_header_same_machine has to judge them separately; fields of cfg not named here keep
// the caller's values.
void run_header_configure(const RecordingHeader& h, MachineConfig& cfg) {
    cfg.mem_kb = h.mem_kb, cfg.ems_pages = h.ems_pages;
    cfg.mouse = h.mouse, cfg.vesa = h.vesa, cfg.sb = h.sb;
    cfg.sb_port = h.sb_port, cfg.sb_irq = h.sb_irq, cfg.sb_dma = h.sb_dma;
    cfg.clock_seconds = h.clock_seconds;
    cfg.unix_time = h.unix_time;
    cfg.printer_path = "lpt1.txt";  // in the private folder, wherever the run that made it printed
}
