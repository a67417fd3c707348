#pragma once
// A wire's output: the door's bytes in the caller's character set and with telnet's 255
// doubled, collected in the wire's buffer and written without blocking.
//
// Output is written at the door's waits and pauses, or when the buffer fills; what the kernel
// does not take stays buffered, and while the buffer stays full the line shows CTS absent, so
// the door's driver waits (sleeping in poll(2)) or gives the byte up as a modem would. Once
// the line is down, output is thrown away at once.

#include <cstdint>

#include "platform/host/wire/wire_line.h"

/// Bytes waiting to be sent.
inline int wireOutputPending(const Wire& w) { return w.outEnd - w.outStart; }

/// Makes room for n more bytes within limit (what waits moves to the front when it must);
/// false when they do not fit.
bool wireOutputRoom(Wire& w, int n, int limit);
/// Appends n bytes as they are, room made before (wireOutputRoom).
void wireOutputAppend(Wire& w, const uint8_t* bytes, int n);
/// One byte of the door (the line's send): a full buffer is written first, and a byte that
/// finds no room even then is lost, as one sent without CTS.
void wireOutputByte(Wire& w, uint8_t byte);
/// A run of the door's bytes (the line's sendRun): all of it when it fits, else what fits
/// once what waits was written; 0 on a device with modem lines, which takes its bytes one at
/// a time. A line that is down takes everything.
int wireOutputRun(Wire& w, const uint8_t* bytes, int count);
/// Writes what the kernel takes now, never waiting.
void wireOutputFlush(Wire& w);
/// Program end: what is left leaves within a bounded time.
void wireOutputDrain(Wire& w);
