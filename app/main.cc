// kezboard: the board list door, and the sysop's commands for its list.
#include "app/menu.h"
#include "app/tools/list_commands.h"
#include "app/tools/setup_check.h"
#include "door/session/startup.h"
#include "platform/check_host.h"
#include "platform/startup.h"

static void kezBoardProgram() {
    doorStartup();
    kezBoardMain();
}

int main(int argc, char** argv) {
    if (checkRequested(argc, argv)) checkMain(argc, argv, kezBoardCheck);
    if (listToolRequested(argc, argv)) platformToolMain(argc, argv, listToolMain, listToolOptions);
    platformMain(argc, argv, kezBoardProgram);
}
