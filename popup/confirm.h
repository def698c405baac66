// "Confirm exit to DOS?"
#pragma once

void confirm_exit();
