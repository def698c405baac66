// Resource databases. Placeholder until resource databases are built: nothing loads.
#include "memory/db.h"

uint8_t place_level;

int16_t db_load(db_record*, const char*, uint32_t) { return 0; }
int16_t db_exists(db_record*, int16_t) { return 0; }
uint8_t* db_lock(db_record*, int16_t, uint32_t* length_out, uint32_t) {
    if (length_out) *length_out = 0;
    return nullptr;
}
void db_unlock(db_record*) {}
const char* db_name(db_record*, int16_t) { return "<unused>"; }
