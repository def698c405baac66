// "Confirm exit to DOS?": returns on no; on yes the program ends normally.
#pragma once

extern const char* yes_no_labels[2];

void confirm_exit();
