#pragma once
// WebKitGTK starts, with the first web context, a thread of the program's own that reads the
// system's memory figures every 5 s for as long as the program runs, so that web processes drop
// their caches when memory runs short. The program's pages are its own few small views, and this
// poll was what kept a program with nothing to do awake. No API turns it off: WebKit reads
// WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR once, when the first web context is made (its web
// processes then skip their own memory checks as well).

namespace pemrow::shell {

// At the start of main, before any other thread runs: setenv beside another thread's getenv is
// not safe. A value the user set is left as it is. The variable stays set for the program's life
// (web processes started later read it too) and is kept from every other program it starts (a
// browser for a link), unless the user set it.
void ask_web_engine_for_no_memory_poll();

}  // namespace pemrow::shell
