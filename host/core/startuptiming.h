// Start-up phase timings: each phase of start-up is marked as it ends, and the whole
// list is logged once the first tick has run, when log.startup_timing is on. Marks
// are cheap and taken whether or not the list will be logged, since the cvar is only
// known once the command line and the game's cvar files have been read.
#pragma once

enum { STARTUPTIMING_MAX_PHASES = 32 };

int startuptiming_register_cvars(void);      // log.startup_timing; 0 on failure
void startuptiming_begin(void);              // the moment start-up began (first thing in main)
void startuptiming_mark(const char *phase);  // the named phase ended now; the name must outlive start-up
void startuptiming_report(void);             // logs every phase in ms when asked for, once; later marks are ignored
