// Resource databases: a .dbk index and a .dbo data file; entries by @-number.
#pragma once

#include <cstdint>

constexpr uint32_t DB_ATNUM = 0x1, DB_USEEMM = 0x2, DB_TRYEMM = 0x4, DB_KEEPNAMES = 0x200, DB_TOSIGNED = 0x800;

struct db_entry {
    uint8_t state;      // 0 empty, 1 placed, 2 listed, 3 skipped (during placement)
    char* name;
    uint8_t* data;      // in conventional memory; null when in expanded memory
    uint8_t priority;
    uint16_t atnum;
    uint32_t offset, length;
    uint16_t type;      // 0 stored as is, 1 delta-coded
    uint32_t size;
};

struct db_record {
    uint16_t loaded;
    uint32_t flags;
    uint16_t lock_count;
    uint16_t entry_count;
    db_entry* entries;
    int16_t emm_handle;   // -1: no expanded memory
    uint16_t emm_pages;
    uint32_t dbo_length;
};

extern uint8_t place_level;

int16_t db_load(db_record* db, const char* name, uint32_t flags);
int16_t db_exists(db_record* db, int16_t n);
uint8_t* db_lock(db_record* db, int16_t n, uint32_t* length_out, uint32_t k);
void db_unlock(db_record* db);
const char* db_name(db_record* db, int16_t n);
