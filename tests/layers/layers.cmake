# The layers: what the files of each room may include, the one table the build keeps
# (check_layers.cmake, run before anything is compiled, and the ctest cases layers_*).
# Every quoted include names a file from the repository root, as the compiler and tools such
# as clangd find it (-I the source tree); one that starts with ./ or ../ is refused everywhere.
#
# A row is "ROOM = ENTRY...": ROOM is a folder (its files, tests and fixtures left out) or one
# file; an ENTRY is a folder (the headers directly in it), a header, or a group below. A room
# may reach, through every header it includes and the headers they include in turn, only what
# its row names. Folders without a row (tests/, bench/, fuzz/, the unit tests) see everything.

# The PC's DOS, BIOS and port interface, for the door and the application: what dos_file.h
# includes among them.
set(KEZ_PC_INTERFACE
  platform/pc/text.h platform/pc/console.h platform/pc/clock.h platform/pc/colour.h
  platform/pc/program.h platform/pc/exec.h platform/pc/hardware.h platform/pc/comm_ports.h
  platform/pc/dos_failure.h platform/pc/dos_file.h platform/pc/block_file.h platform/pc/code_page.h
  platform/pc/line_scan.h platform/pc/dos_memory.h platform/pc/byte_words.h
  platform/pc/dos_path.h platform/pc/dos_search.h platform/pc/record_file.h platform/pc/text_file.h)
# What a host implements and drives the PC through: the backend, the machine, the line.
set(KEZ_PC_SEAMS platform/pc/backend.h platform/pc/machine.h platform/pc/line.h)
# What every room of the real host shares: its clock, its one poll set, its way to run a
# child program and the near misses of a refusal's hint.
set(KEZ_HOST_BASE platform/host/monotonic.h platform/host/poll_set.h platform/host/child.h
  platform/host/near_miss.h)

set(KEZ_LAYERS
  "platform/pc = platform/pc"
  "platform/scripted = platform/scripted PC SEAMS"
  "platform/host/term = platform/host/term PC SEAMS"
  "platform/host/wire = platform/host/wire HOST PC SEAMS"
  "platform/host/attach = platform/host/attach platform/host/term platform/host/wire/wire.h HOST PC SEAMS"
  "platform/host = platform/host platform/host/term platform/host/wire platform/host/attach PC SEAMS"
  "platform = platform platform/host platform/host/term platform/host/wire platform/host/attach PC SEAMS"
  "door/io = door/io door/console door/session PC"
  "door/console = door/io door/console door/session PC"
  "door/session = door/io door/console door/session PC"
  "app = app door/io door/console door/session PC"
  "app/tools = app/tools app door/io door/console door/session PC"
  "app/main.cc = app app/tools door/io door/console door/session platform PC")
