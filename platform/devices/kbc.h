// The keyboard controller (kbc.cpp), as the hosts feed it.
#pragma once

#include <cstdint>

class StateHash;

void kbc_reset();
void kbc_digest(StateHash& h);
void kbc_step();  // the typematic repeat, at every machine step
bool kbc_busy();  // a byte waits to be sent: kbc_step has work
// A key of the PC keyboard goes down or up: scan is the set-1 make code, e0
// for the grey keys that send an E0 prefix. Held keys repeat (typematic).
void kbc_key(uint8_t scan, bool e0, bool down);
void kbc_release_all();
