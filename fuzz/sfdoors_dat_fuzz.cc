// Fuzzes readSfdoorsDat with arbitrary bytes as SFDOORS.DAT.
#include "door/session/drop_files.h"
#include "fuzz/drop_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fuzzTextDropFile(data, size, "sfdoors.dat", readSfdoorsDat, {{"ERROR reading from file: ", "SFDOORS.DAT!"}});
    return 0;
}
