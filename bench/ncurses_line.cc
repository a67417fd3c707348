// A one-line ncurses program, the reference for the door's start-up time and memory: it starts
// the terminal as a full-screen program does, draws one line, shows it, and then waits for a
// key (or a hang-up) before it ends, so its memory can be read while it runs.
#define NCURSES_WIDECHAR 1
#include <curses.h>

int main() {
    initscr();
    mvaddstr(0, 0, "ncurses line ready");
    refresh();
    getch();
    endwin();
    return 0;
}
