// kezboard: the board list door.
#include "app/menu.h"
#include "app/setup_check.h"
#include "door/session/startup.h"
#include "platform/check_host.h"
#include "platform/startup.h"

static void kezBoardProgram() {
    doorStartup();
    kezBoardMain();
}

int main(int argc, char** argv) {
    if (checkRequested(argc, argv)) checkMain(argc, argv, kezBoardCheck);
    platformMain(argc, argv, kezBoardProgram);
}
