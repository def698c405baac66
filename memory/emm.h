// Expanded memory through the LIM driver.
#pragma once

void emm_initialize();
int emm_available();
