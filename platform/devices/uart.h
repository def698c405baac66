// The two serial ports (uart.cpp).
#pragma once

void uart_reset();
