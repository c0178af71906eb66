/*
 * Gives the process a console when one is useful, and turns its UTF-16 command line into UTF-8
 * strings. CommandLineArguments passes each argument through Utf8FromWide, which answers failure
 * with an empty string instead of an error.
 */
#include "runner/win32/win32_utils.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

namespace qx::win32 {

namespace {
constexpr std::size_t kMaxWideUnits = 32767;
}

void AttachConsoleIfUseful()
{
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent())
        AttachOrCreateConsole();
}

void AttachOrCreateConsole()
{
    // Fails when the process already has a console; the streams then stay as they are.
    if (!::AllocConsole())
        return;
    if (std::freopen("CONOUT$", "w", stdout) == nullptr)
        _dup2(_fileno(stdout), 1);
    if (std::freopen("CONOUT$", "w", stderr) == nullptr)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

std::vector<std::string> CommandLineArguments()
{
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr)
        return {};
    std::vector<std::string> out;
    // Starts at 1 to skip the program name; an argument that is not valid UTF-16 keeps its place
    // as an empty string.
    for (int i = 1; i < argc; ++i)
        out.push_back(Utf8FromWide(argv[i]));
    ::LocalFree(argv);
    return out;
}

std::string Utf8FromWide(const wchar_t* wide)
{
    if (wide == nullptr)
        return {};
    const int length = static_cast<int>(::wcsnlen(wide, kMaxWideUnits));
    // The first call only measures. The length is passed explicitly, so no terminator is counted:
    // the single unit U+4E2D gives size 3.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, nullptr, 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, out.data(), size, nullptr, nullptr) == 0)
        return {};
    return out;
}

ComApartment::ComApartment()
{
    // Qt's own OLE start on this thread asks for the same apartment, so the result does not matter.
    (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

ComApartment::~ComApartment() { ::CoUninitialize(); }

} // namespace qx::win32
#endif
