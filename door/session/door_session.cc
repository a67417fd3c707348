// The one session of this run.
#include "door/session/door_session.h"

DoorSession doorSession;

void doorSessionReset() { doorSession = DoorSession{}; }
