// The console of the command-line tool (qndld on Linux, qndlc.exe on
// Windows): its standard streams, the lines typed or piped in, the stop the
// user asks for (a signal, Ctrl+C, the console closing), its arguments.
// One implementation per system (Console_posix.cpp, Console_win.cpp); the
// front end above it (app/ConsoleMain.cpp) is the same on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Terminal.h"

namespace qn::console {

enum class Stream { Input, Output, Error };

// Prepares the process before anything is shown: standard input, output
// and error that the caller closed are opened on the null device (POSIX),
// so that a closed input is the end of input and nothing the program opens
// takes their place; the stop's handling
// (POSIX: a thread that takes SIGINT, SIGTERM, SIGHUP and SIGQUIT;
// Windows: a console control handler for Ctrl+C, Ctrl+Break, the console
// closing, logoff and shutdown), the system's texts in the user's language,
// and on Windows no system box ever (critical errors, a crash, an abort).
// onStop runs on another thread, once for each stop asked for. False when
// the stop cannot be set up.
bool Start(void (*onStop)());
// True when the stream was closed when the run started (POSIX: found closed
// by Start; Windows: the process had no handle for it): what is written
// there goes nowhere.
bool ClosedAtStart(Stream stream);
// True once a stop was asked for.
bool StopRequested();
// Waits up to milliseconds for a stop; true once one was asked for.
bool WaitForStop(int milliseconds);
// While on, the stop keys typed at the terminal (Ctrl+C, Ctrl+\), which
// reach every process of its foreground group, are left to a program this
// one runs there (an editor, which takes Ctrl+C for its own); a stop sent
// to this process alone, or any other, still counts. POSIX only.
void LeaveTerminalKeysToChild(bool on);
// While pid is not 0, a stop signal that reaches this process is passed to
// that process instead of stopping this one (except the terminal's, which
// its whole foreground group gets anyway: see LeaveTerminalKeysToChild, and
// the terminal's hang-up). Windows: while pid is not 0, Ctrl+C and
// Ctrl+Break are left to the program that shares this console (they reach
// it as they would without this process), and stop nothing here.
void PassSignalsTo(int pid);
// Called once the run is over, all its output tidied: a console that is
// closing may end the process now.
void Finished();

bool IsTerminal(Stream stream);
// Writes a UTF-8 text to standard output or error: a console shows it
// whole (Windows: as UTF-16, so that any name shows), anything else gets
// its bytes (Windows: with CRLF line ends).
void Write(Stream stream, const std::string& text);
// Bytes to standard output as they are, binary: false when they could not
// all be written (the reader has gone).
bool WriteBytes(const void* data, std::size_t n);
// What returns to the start of the progress line on standard error and
// clears it.
std::string ClearLine();

// One line of standard input, without its LF or CRLF; ends early when a
// stop is asked for.
LineResult ReadLine(std::string* line);
// Shows prompt on the terminal and reads one line of it with the echo off,
// restoring the terminal on every path. The line may be a secret: wiped
// here on failure.
LineResult ReadHiddenLine(const std::string& prompt, std::string* line);
// The first line of the file at path, without its LF or CRLF; at most
// maxBytes + 2 bytes are kept. End with *error (the system's code) when it
// cannot be opened or read; Stopped when a stop came while it waited (a
// FIFO or pipe that no one writes to).
LineResult ReadFirstLineOfFile(const std::string& path, std::size_t maxBytes, std::string* line, uint32_t* error);

// One step of a line read a byte at a time: the byte c, or the end of the
// input (ended). True, with *result, once the line is over: an LF ends it
// (without its CR), and so does the end after some bytes; the end before
// any byte is LineResult::End.
bool TakeLineByte(bool ended, char c, std::string* line, LineResult* result);

// Adds to *line the bytes of a file's first line among the n bytes just
// read, keeping at most maxBytes + 2 of them (a longer line is cut there,
// still too long for any rule); true once the line is complete: its LF was
// read, or the most was kept. Both systems' readers of a password file
// share it.
bool TakeFirstLineBytes(const char* bytes, std::size_t n, std::size_t maxBytes, std::string* line);

// A path taken from the current folder when it is relative, as the save-as
// dialog gives a full path; empty when the current folder cannot be told.
std::string FromCurrentFolder(const std::string& path);

// The arguments of the run in UTF-8 (Windows: from the wide command line,
// every character kept; argv is not used).
std::vector<std::string> Arguments(int argc, char** argv);

// Ends a run that a stop interrupted before any job (at a password
// prompt) the way the system's shells expect of an interrupted program:
// POSIX raises the signal again; Windows answers STATUS_CONTROL_C_EXIT.
// Answers status when the process goes on.
int EndInterrupted(int status);

}  // namespace qn::console
