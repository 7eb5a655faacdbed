// One job at a time per printer, in the order the jobs arrived.
//
// PAPPL 1.3 starts a job's thread from every client thread that has just
// received a job, and its check that no job is printing races with the new
// thread: jobs that arrive together print at the same time on the same
// connection, interleaved, and one job can be started twice. Once several
// jobs wait, it starts the newest first. The app wraps PAPPL's job thread
// (_papplJobProcess, which the library reaches through its procedure
// linkage table, like the request checks of request_guard.h): whichever
// job PAPPL starts, the thread prints the printer's earliest pending job,
// then the next, until none is left; a thread started while another prints
// for the same printer ends at once. Written for PAPPL 1.3.1.
#pragma once
