#pragma once
// The Make command: paged plain and ANSI bulletins from the board list.

#include <cstdint>

void makeBulletins();
int16_t countBulletinPages();
void writeAsciiBulletin(int16_t pages, int16_t number);
void writeAnsiBulletin(int16_t pages, int16_t number);
