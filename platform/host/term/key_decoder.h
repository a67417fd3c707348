#pragma once
// The local keyboard as the sysop's terminal sends it, decoded into BIOS keys. Inside the
// platform only (the renderer reads the terminal and feeds the decoder).

#include <cstdint>

/// Decodes the terminal's keys as ncurses delivers them (a character, or a key code) into
/// BIOS keys: an Esc followed at once by a letter is Alt+letter; an escape sequence that the
/// terminal description does not know (a modified cursor key, say) is dropped whole.
struct KeyDecoder {
    enum class State : uint8_t { ground, escape, csi, ss3 };
    State state = State::ground;
};
/// Feeds one key; writes 0-2 BIOS keys to out and returns their number. Ctrl-C sets ctrlBreak
/// instead of giving a key.
int keyDecoderFeed(KeyDecoder& decoder, bool keyCode, uint32_t code, uint16_t out[2], bool& ctrlBreak);
/// Nothing more has arrived: a pending Esc is a key of its own (Esc O is Alt+O).
int keyDecoderFlush(KeyDecoder& decoder, uint16_t out[2]);
/// Teaches ncurses the sequences that terminals send for the cursor, editing and function
/// keys whatever their description says (a door often runs in a terminal or multiplexer other
/// than the one TERM names); only sequences the description leaves free are added.
void keyDecoderDefineCommonKeys();
