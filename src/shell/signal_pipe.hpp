// SIGTERM and SIGINT from the desktop program's first instruction on. The
// handler only writes one byte to a pipe made as it is installed; the
// toolkit watches the pipe's read end once it has a loop, so a signal that
// came while the store opened or the first scan ran ends the program as a
// later one does, as soon as the loop runs, instead of killing it there.
#pragma once

namespace quorvex_lib::shell {

// Makes the pipe and installs the handlers, once per process; every call
// answers the pipe's read end (non-blocking, close-on-exec). -1 when no pipe
// could be made: no handler is installed then, and the signals end the
// process as they would by default. A program this one starts begins with
// the default actions, as exec leaves them, and with the signal mask
// untouched.
int terminate_signal_pipe();

// Reads every byte waiting in the pipe: all the signals that came so far
// ask for one ending.
void drain_terminate_signal_pipe();

}  // namespace quorvex_lib::shell
