// TEMPORARY: keyboard and transmitter wait until the host and app branches land.
#include "app/app.h"
#include "comm/comm.h"
#include "term/keyboard.h"
bool key_available() { return false; }
uint16_t read_key() { return KEY_NONE; }
void keyboard_setup() {}
void keyboard_restore() {}
bool tx_wait_abortable() {
    while (!comm_tx_ready()) {
    }
    return true;
}
