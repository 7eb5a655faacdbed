// The filter's job flow, from the spooler's arguments to the exit status.
#pragma once

namespace velfilter {

class TicketVariables;

/// An empty job name takes the job title, an empty owner the user name
/// (each read as UTF-8, else ISO-8859-1, and held as an options-string
/// value: backslashes escaped); a null argument changes nothing.
void setJobAndUserNameIfNotSet(TicketVariables* ticket, const char* jobName, const char* userName);

/// Runs one job: argv[1] job id, [2] user, [3] title, [4] copies,
/// [5] options, optional [6] job file (else standard input). Writes the
/// converted job to standard output. Returns the exit status: 0 on success,
/// 1 after writing one "ERROR: ..." line to standard error, 255 when fewer
/// than six arguments (program name included) are given.
int runFilter(int argc, char** argv);

}  // namespace velfilter
