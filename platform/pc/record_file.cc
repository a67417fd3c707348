// Files of fixed-size records, read by index.
#include "platform/pc/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/dos_file_internal.h"

int16_t recordOpen(RecordFile& f, const Text& path, uint16_t recordSize, bool readWrite) {
    int fd;
    int16_t err = dosOpenHost(path, readWrite ? O_RDWR : O_RDONLY, false, fd);
    f.handle = fd;
    f.recordSize = recordSize;
    f.position = 0;
    return err;
}

// Only notes the index; one beyond the end is accepted here and fails in recordRead.
int16_t recordSeek(RecordFile& f, int32_t index) {
    if (f.handle < 0) return dosErrFileNotOpen;
    if (index < 0) return dosErrDiskRead;
    f.position = index;
    return dosOk;
}

int16_t recordRead(RecordFile& f, void* buffer) {
    if (f.handle < 0) return dosErrFileNotOpen;
    if (f.position < 0) return dosErrDiskRead;
    // Widened before multiplying: record 6000000 of 400 bytes starts at byte 2400000000, more than
    // a 32-bit int holds.
    off_t at = static_cast<off_t>(f.position) * f.recordSize;
    size_t done = 0;
    while (done < f.recordSize) {
        // pread may deliver less than asked, so the loop goes on behind the bytes it already has;
        // buffer may be partly overwritten when the read fails.
        ssize_t n =
            pread(f.handle, static_cast<uint8_t*>(buffer) + done, f.recordSize - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return dosHandleErrno(f.handle, false);
        if (n == 0)  // the record is not there whole
            return dosNoteHandleFailure(dosErrDiskRead, f.handle, 0, "the file ends inside the record");
        done += static_cast<size_t>(n);
    }
    // Reached only with a whole record, so after a failure the position still names the same
    // record.
    ++f.position;
    return dosOk;
}

int16_t recordClose(RecordFile& f) {
    if (f.handle < 0) return dosErrFileNotOpen;
    close(f.handle);
    // Makes later calls report a file that is not open, instead of using a descriptor number the
    // host may have given to another file.
    f.handle = -1;
    return dosOk;
}
