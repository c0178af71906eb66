#pragma once
// Process start on Windows: the console, COM on the main thread and the UTF-8 command line.
#ifdef _WIN32
#include <string>
#include <vector>

namespace qx::win32 {

// Joins the parent's console; without one, opens a console only while a debugger is attached.
void AttachConsoleIfUseful();
// Opens a console and routes standard output and error to it.
void AttachOrCreateConsole();
// The process's arguments without the program name, as UTF-8, in order; empty when they cannot be read.
std::vector<std::string> CommandLineArguments();
// UTF-8 of at most the first 32767 UTF-16 units; empty for null or invalid UTF-16.
std::string Utf8FromWide(const wchar_t* wide);

// COM initialised single-threaded for the lifetime of the object.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

} // namespace qx::win32
#endif
