// Fuzzes readDoor32Sys with arbitrary bytes as DOOR32.SYS.
#include "door/session/drop_files.h"
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzzTextDropFile(data, size, "door32.sys", readDoor32Sys, {{"ERROR reading from file: ", "DOOR32.SYS!"}});
    return 0;
}
