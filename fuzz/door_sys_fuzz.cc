// Fuzzes readDoorSys with arbitrary bytes as DOOR.SYS.
#include "door/session/drop_files.h"
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzzTextDropFile(data, size, "door.sys", readDoorSys, {{"ERROR: Could not read from file: ", "DOOR.SYS"}});
    return 0;
}
