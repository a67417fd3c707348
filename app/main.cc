// kezboard: the board list door.
#include "app/menu.h"
#include "door/session/startup.h"
#include "platform/startup.h"

static void kezBoardProgram() {
    doorStartup();
    kezBoardMain();
}

int main(int argc, char** argv) { platformMain(argc, argv, kezBoardProgram); }
