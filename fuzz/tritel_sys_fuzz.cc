// Fuzzes readTritelSys with arbitrary bytes as TRITEL.SYS.
#include "door/session/drop_files.h"
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzzTextDropFile(data, size, "tritel.sys", readTritelSys, {{"ERROR reading from file: ", "TRITEL.SYS!"}});
    return 0;
}
