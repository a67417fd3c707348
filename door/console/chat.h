#pragma once
// Chat between the sysop and the caller on one shared screen.

#include <cstdint>

extern bool chatActive;
extern uint8_t chatScreenSave[4000];

void doorChat();
void chatWrapChar(char ch);
