// The two 8259 interrupt controllers.
//   20h  master command: 20h = non-specific end of interrupt
//   21h  master mask (bit set = line masked)
//   A0h  slave command,  A1h slave mask; the slave hangs on master line 2
// Lines are edge-triggered: a raise sets the request bit, delivery moves it to
// in-service, and an end of interrupt clears the highest in-service bit.
// As on an AT, a card's IRQ 2 on the bus arrives on line 9 (slave line 1),
// whose BIOS handler (INT 71h) ends the slave's interrupt and hands it to
// INT 0Ah, where a program written for IRQ 2 has its handler. The BIOS
// leaves that line open.
#pragma once

#include <cstdint>

class StateHash;

void pic_reset();  // and wires the controllers to the CPU
void pic_digest(StateHash& h);
void pic_raise(int irq);          // a bus line 0..15 (2 arrives as 9)
// The highest-priority request that may be delivered now, or -1.
int pic_pending();
// An unmasked request is up at the master (perhaps one that must wait): the
// machine's next step looks. Unlike pic_pending, changes nothing.
bool pic_requesting();
// Delivery of line irq has begun: request -> in service. Returns the vector.
uint8_t pic_acknowledge(int irq);
uint8_t pic_mask(int controller);  // 0 master, 1 slave
uint8_t pic_in_service(int controller);
