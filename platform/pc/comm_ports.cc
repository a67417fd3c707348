// The COM ports' host wires as the program sees them, through the backend.
#include "platform/pc/comm_ports.h"

#include <cstdio>

#include "platform/pc/backend.h"
#include "platform/pc/machine.h"

// The wire is emptied first, so it is empty whenever the result is false.
bool commPortWiring(int port, Text& wire) {
    wire = Text{};
    char text[textCapacity + 1] = "";
    if (host->portWiring == nullptr || !host->portWiring(port, text, sizeof text)) return false;
    wire = textOf(text);
    return true;
}

HandleAttach commAttachHandle(int port, int32_t handle, CommHandleKind kind, Text& reason) {
    reason = Text{};
    // Stands only when the backend has no attachHandle; a handle of -1 gets its own text below,
    // whatever the backend.
    char why[textCapacity + 1] = "this host takes no handles";
    HandleAttach result = HandleAttach::failed;
    if (host->attachHandle != nullptr && handle >= 0)
        result = host->attachHandle(port, handle, kind == CommHandleKind::telnet, why, sizeof why);
    else if (handle < 0)
        std::snprintf(why, sizeof why, "a handle cannot be negative");
    // Refused and unusable go to programFail, with 2 and 1; failed is the result that fills reason
    // for the caller.
    if (result == HandleAttach::refused) programFail(2, why);
    if (result == HandleAttach::unusable) programFail(1, why);
    if (result == HandleAttach::failed) reason = textOf(why);
    return result;
}
