// Fuzzes readPcboardSys: the first 128 bytes of the input (or all of a shorter input) are
// PCBOARD.SYS, the rest is USERS.
#include "door/session/drop_files.h"
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t pcboardSize = size < 128 ? size : 128;
    fuzz::writeDropFile("PCBOARD.SYS", data, pcboardSize);
    fuzz::writeDropFile("USERS", data + pcboardSize, size - pcboardSize);
    fuzz::runReader(readPcboardSys,
                    {{"ERROR reading from file: ", "PCBOARD.SYS!"}, {"ERROR reading from file: ", "USERS!"}});
    return 0;
}
