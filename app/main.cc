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

// The one place that chooses the program by the command word: the check of a set-up, the
// attach client, a list command, else the door.
int main(int argc, char** argv) {
    std::string_view command = platformCommandWord(argc, argv);
    if (command == "check") checkMain(argc, argv, kezBoardCheck);
    if (command == "attach") platformAttachClientMain(argc, argv);
    if (listCommandRequested(argc, argv)) platformListCommandMain(argc, argv, listCommandMain, listCommandOptions);
    platformMain(argc, argv, kezBoardProgram);
}
