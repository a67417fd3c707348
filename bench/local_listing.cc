// The real door on the real host, with the keys of a nonstop listing typed ahead at the local
// keyboard: L at the menu, N at the first pause prompt, ENTER after the list, Q. Run it with
// --console=none and a drop file of a local caller, and it lists the whole board list to its
// local console, nobody watching and no caller's wire, then ends: the headless local listing
// that bench/instructions.sh counts. Host options and the door's arguments as for kezboard.
#include "app/menu.h"
#include "door/session/startup.h"
#include "platform/pc/machine.h"
#include "platform/startup.h"

namespace {

// BIOS keys: the scan code in the high byte, the character in the low byte.
constexpr uint16_t typedAhead[] = {0x266C /* l */, 0x316E /* n */, 0x1C0D /* ENTER */, 0x1071 /* q */};

void typedAheadProgram() {
    for (uint16_t key : typedAhead) keyboardPush(key);
    doorStartup();
    kezBoardMain();
}

}  // namespace

int main(int argc, char** argv) { platformMain(argc, argv, typedAheadProgram); }
