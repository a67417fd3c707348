// Raw reads and writes of a DOS file on the host.
#include "platform/pc/block_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/dos_file_internal.h"
#include "platform/pc/machine.h"

int16_t blockOpenRead(BlockFile& f, const Text& path) { return dosOpenHost(path, O_RDONLY, false, f.handle); }

int16_t blockCreateReplacement(BlockFile& f, const Text& path) { return dosCreateReplacement(path, f.handle); }

int16_t blockRead(BlockFile& f, void* buffer, size_t count, size_t& got) {
    // Cleared before the checks, so a failed read leaves 0 as well.
    got = 0;
    if (f.handle < 0) return dosErrFileNotOpen;
    ssize_t n;
    // A signal that interrupts a wait for input (a pipe) is acted on before it goes on.
    while ((n = read(f.handle, buffer, count)) < 0 && errno == EINTR) platformActivity();
    if (n < 0) return dosHandleErrno(f.handle, false);
    // May be less than count: one successful read is enough, and nothing loops to fill the buffer
    // as blockWrite loops to empty its own.
    got = static_cast<size_t>(n);
    return dosOk;
}

int16_t blockWrite(BlockFile& f, const void* buffer, size_t count) {
    if (f.handle < 0) return dosErrFileNotOpen;
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        ssize_t n = write(f.handle, bytes, count);
        // Nothing was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return dosHandleErrno(f.handle, true);
        // A result of 0 sets no errno and makes no progress; without this return the loop could
        // spin for ever.
        if (n == 0) return dosNoteHandleFailure(dosErrDiskWrite, f.handle, 0, "nothing more could be written");
        // If 600 of 1000 bytes went out, the next turn starts 600 further on with 400 left.
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return dosOk;
}

int16_t blockPutInPlace(BlockFile& f) {
    if (f.handle < 0) return dosErrFileNotOpen;
    int16_t err = dosPutInPlace(f.handle);
    // Forgotten on failure too, so a later blockClose cannot close a descriptor number that has
    // been reused.
    f.handle = -1;
    return err;
}

int16_t blockPutPairInPlace(BlockFile& first, BlockFile& second) {
    // Both are checked before either is touched, so one closed file leaves the other open and not
    // put in place.
    if (first.handle < 0 || second.handle < 0) return dosErrFileNotOpen;
    int16_t err = dosPutPairInPlace(first.handle, second.handle);
    first.handle = second.handle = -1;
    return err;
}

int16_t blockClose(BlockFile& f) {
    if (f.handle < 0) return dosErrFileNotOpen;
    int16_t err = dosClose(f.handle);
    f.handle = -1;
    return err;
}
